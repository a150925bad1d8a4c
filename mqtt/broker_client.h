#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mqtt/backoff.h"

struct mosquitto;
struct mosquitto_message;

namespace tavro {

// One connection to the MQTT broker over libmosquitto, with its own network thread. A broker that
// is not there at the start is tried again (1 s, doubling up to 5 s) until it is, each failed try
// logged with the wait before the next; once connected, it keeps reconnecting (1 s, doubling up
// to 30 s) whenever the broker goes away. On every (re)connection it announces "online" on the
// availability topic, whose last will says "offline", and subscribes to the command topics again.
class BrokerClient {
 public:
  struct Settings {
    std::string host;
    int port = 1883;
    std::string client_id;
    int keepalive_seconds = 30;
    std::string username;  // empty: no login
    std::string password;
    std::string ca_file;  // not empty: TLS, the broker's certificate checked against it
    std::string availability_topic;
    std::vector<std::string> subscriptions;
  };

  // Called on the client's network thread; keep them short.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnBrokerConnected() = 0;
    virtual void OnBrokerLost() = 0;
    virtual void OnBrokerMessage(std::string_view topic, std::string_view payload,
                                 bool retained) = 0;
    // One line for the log, never with a secret in it.
    virtual void OnBrokerLog(const std::string& line) = 0;
  };

  BrokerClient(Settings settings, Listener& listener);
  ~BrokerClient();
  BrokerClient(const BrokerClient&) = delete;
  BrokerClient& operator=(const BrokerClient&) = delete;

  // Sets the client up and starts its network thread; the first connection may come later.
  // False with `error` set when the set-up itself failed (a CA file that cannot be used).
  bool Start(std::string* error);
  // Says "offline" on the availability topic, disconnects and joins the network thread.
  void Stop();

  // Any thread. QoS 1, retained unless said otherwise. False when the broker is not connected
  // now.
  bool Publish(const std::string& topic, std::string_view payload, bool retain = true);
  bool Connected() const { return connected_; }

 private:
  static void OnConnect(mosquitto* client, void* self, int code);
  static void OnDisconnect(mosquitto* client, void* self, int code);
  static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
  static void OnPublished(mosquitto* client, void* self, int message_id);

  // Until the library has a first connection under way: then its network thread takes over.
  void KeepConnecting(std::chrono::milliseconds wait, Backoff backoff);
  bool StartNetworkThread(std::string* error);
  void LogFailedTry(const std::string& why, std::chrono::milliseconds wait);

  Settings settings_;
  Listener& listener_;
  mosquitto* client_ = nullptr;
  bool started_ = false;
  std::thread connector_;  // tries the first connection while the broker is not there
  std::mutex connector_lock_;
  std::condition_variable connector_wake_;
  bool stopping_ = false;  // guarded by connector_lock_
  std::atomic<bool> connected_{false};
  std::atomic<int> unacknowledged_{0};  // publishes the broker has not confirmed yet
  // Network thread only: when the connection came, and how many in a row ended at once.
  std::chrono::steady_clock::time_point connected_at_{};
  int quick_losses_ = 0;
};

}  // namespace tavro
