#include "mqtt/broker_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "mqtt/backoff.h"

namespace tavro {

namespace {

constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";
constexpr int kQos = 1;
// Told to the broker in CONNECT: it never sends the bridge a larger packet, so libmosquitto,
// which reads a whole packet into memory before anyone sees it, never buffers more. A command
// (payload at most 64 bytes, topic under 1100) and every other packet the bridge takes fit
// with room to spare.
constexpr uint32_t kLargestIncomingPacket = 4096;
// A connection lost this soon after it came counts as a quick loss; this many in a row are told
// as a likely second client with the same id.
constexpr auto kQuickLoss = std::chrono::seconds(2);
constexpr int kQuickLossesToTell = 3;
// Tries of the first connection: from 1 s, doubling, at most 5 s apart (plus up to a fifth of
// jitter). Under systemd the bridge and its broker start side by side, or the broker's host comes
// up later, and no module is published until this connection comes: a broker that appears must
// be found within seconds, not at the end of a minute-long wait. One connect to one address every
// few seconds costs neither the broker nor the network anything.
constexpr std::chrono::milliseconds kFirstConnectRetry{1000};
constexpr std::chrono::milliseconds kLongestFirstConnectRetry{5000};

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

BrokerClient::BrokerClient(Settings settings, Listener& listener)
    : settings_(std::move(settings)), listener_(listener) {
  InitLibrary();
  client_ = mosquitto_new(settings_.client_id.c_str(), true, this);
}

BrokerClient::~BrokerClient() {
  Stop();
  if (client_) mosquitto_destroy(client_);
}

bool BrokerClient::Start(std::string* error) {
  if (!client_) {
    *error = "cannot create the MQTT client";
    return false;
  }
  // MQTT 5 for its Maximum Packet Size. Retained flags and subscriptions behave as in 3.1.1:
  // a retained message is flagged only when delivered for a new subscription.
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_callback_set(client_, &BrokerClient::OnConnect);
  mosquitto_disconnect_callback_set(client_, &BrokerClient::OnDisconnect);
  mosquitto_message_callback_set(client_, &BrokerClient::OnMessage);
  mosquitto_publish_callback_set(client_, &BrokerClient::OnPublished);
  // A republish after a broker restart is thousands of messages; the default window of 20
  // unconfirmed ones would hold fresh values behind it.
  mosquitto_max_inflight_messages_set(client_, 1000);
  mosquitto_reconnect_delay_set(client_, 1, 30, true);
  if (mosquitto_will_set(client_, settings_.availability_topic.c_str(),
                         static_cast<int>(kOffline.size()), kOffline.data(), kQos,
                         true) != MOSQ_ERR_SUCCESS) {
    *error = "cannot set the last will on " + settings_.availability_topic;
    return false;
  }
  if (!settings_.username.empty() &&
      mosquitto_username_pw_set(client_, settings_.username.c_str(), settings_.password.c_str()) !=
          MOSQ_ERR_SUCCESS) {
    *error = "cannot use the broker user name";  // the password stays out of every message
    return false;
  }
  if (!settings_.ca_file.empty()) {
    int code =
        mosquitto_tls_set(client_, settings_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (code == MOSQ_ERR_SUCCESS) code = mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS) {
      *error = "cannot use the CA file " + settings_.ca_file + ": " + mosquitto_strerror(code);
      return false;
    }
  }
  // CONNECT carries the Maximum Packet Size. libmosquitto 2.0 takes CONNECT properties only in
  // its blocking connect, which could hold the start for minutes on a broker that does not
  // answer (or for ever in a TLS handshake that never ends). That call keeps its properties for
  // every later connection before it looks at the port, so it is handed an impossible port to
  // keep them without connecting; the asynchronous connect then sends them, and so does every
  // reconnection of the network thread (a test holds the limit on the first connection and
  // after a broker restart).
  mosquitto_property* properties = nullptr;
  int code = mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                          kLargestIncomingPacket);
  if (code != MOSQ_ERR_SUCCESS) {
    *error = std::string("cannot set up the MQTT connection: ") + mosquitto_strerror(code);
    return false;
  }
  constexpr int kNoPort = -1;
  code = mosquitto_connect_bind_v5(client_, settings_.host.c_str(), kNoPort,
                                   settings_.keepalive_seconds, nullptr, properties);
  mosquitto_property_free_all(&properties);
  if (code != MOSQ_ERR_INVAL) {
    *error =
        std::string("cannot set up the MQTT connection properties: ") + mosquitto_strerror(code);
    return false;
  }
  // libmosquitto's network thread (2.0) takes over only a connection that is under way: when the
  // first connect fails at once (refused, as a broker that is down answers on this host or a
  // near one; a name that does not resolve yet), the thread waits for ever for a connect that
  // nobody makes, and the broker is never tried again. So the first connection is tried by a
  // thread of our own until the library has one under way; from then on its thread reconnects
  // by itself. A broker that is not there yet is no error.
  code = mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port,
                                 settings_.keepalive_seconds);
  if (code == MOSQ_ERR_SUCCESS) {
    if (!StartNetworkThread(error)) return false;
  } else {
    const std::string why = mosquitto_strerror(code);  // errno's text: before anything else
    // Seeded by the client id: bridges started together do not try in step.
    Backoff backoff(kFirstConnectRetry, kLongestFirstConnectRetry,
                    static_cast<uint32_t>(std::hash<std::string>{}(settings_.client_id)));
    const std::chrono::milliseconds wait = backoff.Next();
    LogFailedTry(why, wait);
    connector_ = std::thread([this, wait, backoff] { KeepConnecting(wait, backoff); });
  }
  started_ = true;
  return true;
}

bool BrokerClient::StartNetworkThread(std::string* error) {
  const int code = mosquitto_loop_start(client_);
  if (code != MOSQ_ERR_SUCCESS) {
    *error = std::string("cannot start the MQTT network thread: ") + mosquitto_strerror(code);
    return false;
  }
  return true;
}

void BrokerClient::KeepConnecting(std::chrono::milliseconds wait, Backoff backoff) {
  std::unique_lock<std::mutex> guard(connector_lock_);
  while (!connector_wake_.wait_for(guard, wait, [&] { return stopping_; })) {
    guard.unlock();
    // Host, port and CONNECT properties are kept from the first connect.
    const int code = mosquitto_reconnect_async(client_);
    if (code == MOSQ_ERR_SUCCESS) {
      std::string error;
      if (!StartNetworkThread(&error)) listener_.OnBrokerLog(error);
      return;
    }
    const std::string why = mosquitto_strerror(code);
    wait = backoff.Next();
    LogFailedTry(why, wait);
    guard.lock();
  }
}

void BrokerClient::LogFailedTry(const std::string& why, std::chrono::milliseconds wait) {
  listener_.OnBrokerLog("broker " + settings_.host + ":" + std::to_string(settings_.port) +
                        " not reached (" + why + "); next attempt in " +
                        std::to_string(wait.count() / 1000) + " s");
}

void BrokerClient::Stop() {
  if (!started_) return;
  started_ = false;
  {
    std::lock_guard<std::mutex> guard(connector_lock_);
    stopping_ = true;
  }
  connector_wake_.notify_all();
  if (connector_.joinable()) connector_.join();
  if (connected_) {
    Publish(settings_.availability_topic, kOffline);
    // The goodbyes must be out before the disconnect overtakes them.
    for (int i = 0; i < 200 && connected_ && unacknowledged_ > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  connected_ = false;
}

bool BrokerClient::Publish(const std::string& topic, std::string_view payload, bool retain) {
  if (!connected_) return false;
  ++unacknowledged_;
  if (mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), kQos, retain) == MOSQ_ERR_SUCCESS) {
    return true;
  }
  --unacknowledged_;
  return false;
}

void BrokerClient::OnPublished(mosquitto*, void* self_pointer, int) {
  --static_cast<BrokerClient*>(self_pointer)->unacknowledged_;
}

void BrokerClient::OnConnect(mosquitto* client, void* self_pointer, int code) {
  auto* self = static_cast<BrokerClient*>(self_pointer);
  if (code != 0) {
    self->listener_.OnBrokerLog(std::string("broker refused the connection: ") +
                                mosquitto_reason_string(code));
    return;
  }
  self->unacknowledged_ = 1;  // a new session: what was outstanding is gone; "online" is not
  mosquitto_publish(client, nullptr, self->settings_.availability_topic.c_str(),
                    static_cast<int>(kOnline.size()), kOnline.data(), kQos, true);
  for (const std::string& filter : self->settings_.subscriptions) {
    mosquitto_subscribe(client, nullptr, filter.c_str(), kQos);
  }
  self->connected_ = true;
  self->connected_at_ = std::chrono::steady_clock::now();
  self->listener_.OnBrokerLog("connected to the broker " + self->settings_.host + ":" +
                              std::to_string(self->settings_.port));
  self->listener_.OnBrokerConnected();
}

void BrokerClient::OnDisconnect(mosquitto*, void* self_pointer, int code) {
  auto* self = static_cast<BrokerClient*>(self_pointer);
  bool was_connected = self->connected_.exchange(false);
  if (code != 0 && was_connected) {
    // Two clients with one id take the connection from each other, each as soon as it comes
    // back. A broker may say so (reason 142); mosquitto 2.0 just closes the connection, and
    // libmosquitto reports a lost one, so it shows as losses right after connecting.
    const bool quick = std::chrono::steady_clock::now() - self->connected_at_ < kQuickLoss;
    self->quick_losses_ = quick ? self->quick_losses_ + 1 : 0;
    const std::string id = "'" + self->settings_.client_id + "'";
    if (code == MQTT_RC_SESSION_TAKEN_OVER) {
      self->listener_.OnBrokerLog(
          "the broker dropped the connection: another client connected with the same client id " +
          id + " (give each bridge its own client_id in [broker]); reconnecting");
    } else if (self->quick_losses_ >= kQuickLossesToTell) {
      self->listener_.OnBrokerLog(
          "lost the broker right after connecting, " + std::to_string(self->quick_losses_) +
          " times in a row (" + mosquitto_strerror(code) +
          "): another client with the same client id " + id + "?; reconnecting");
    } else {
      self->listener_.OnBrokerLog(std::string("lost the broker (") + mosquitto_strerror(code) +
                                  "); reconnecting");
    }
  }
  if (was_connected) self->listener_.OnBrokerLost();
}

void BrokerClient::OnMessage(mosquitto*, void* self_pointer, const mosquitto_message* message) {
  auto* self = static_cast<BrokerClient*>(self_pointer);
  std::string_view payload;
  if (message->payload && message->payloadlen > 0) {
    payload = {static_cast<const char*>(message->payload),
               static_cast<size_t>(message->payloadlen)};
  }
  self->listener_.OnBrokerMessage(message->topic ? message->topic : "", payload, message->retain);
}

}  // namespace tavro
