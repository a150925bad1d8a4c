#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "headless/headless_loop.h"
#include "mqtt/bridge_config.h"
#include "mqtt/bridged_module.h"
#include "mqtt/broker_client.h"
#include "mqtt/broker_credentials.h"
#include "mqtt/command_filter.h"

namespace tavro {

// Publishes many modules to one broker: one session per module (by default a HeadlessModule on the
// bridge's own HeadlessLoop; with a fleet page in the same process, the page's sessions: see
// BridgedModule), one broker connection, and a publisher thread that turns what the modules
// report into retained topics (on change only), availability and discovery documents. The
// publisher alone decides when a lost module is tried again.
//
// Threads: the loop's poller thread receives every module's lines and copies the record after
// every status line into the module's slot, marking it for the publisher (so a report reaches
// the broker within milliseconds, not at the next refresh tick); the loop thread reports connects
// and ends; the broker's network thread filters commands and queues accepted ones on their module's
// CommandQueue; one command thread sends what is due of every module's queue, so neither a command
// flood nor a module that stops reading holds up the broker connection; the publisher thread alone
// publishes, keeps the caches and times reconnect attempts.
//
// The module socket's send time-out bounds how long one stuck module can hold the command
// thread (and the loop's refresh tick); a send that times out drops that module's connection,
// and the module is retried as any lost module.
//
// Every module's connection is a watch on the loop's poller thread, and every refresh tick runs
// on the loop thread, on a shared grid; so the bridge keeps six threads at any size. At 1 000
// modules it takes about 8 % of a core; past some thousands the publisher's formatting and the
// modules' refresh ticks are what grow; then several bridge processes,
// each with its own client id and module set, against a clustered broker (or a broker per site
// bridged upwards); module reconnects spread by the back-off's jitter.
class MqttBridge : public BrokerClient::Listener {
 public:
  using Log = std::function<void(const std::string&)>;

  // `make_module` makes each module's session; by default the bridge's own, on its loop.
  MqttBridge(BridgeConfig config, BrokerCredentials credentials, Log log,
             BridgedModuleMaker make_module = {});
  ~MqttBridge() override;
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  // Starts the sessions, the broker connection and the publisher. False with `error` when the
  // broker client cannot be set up.
  bool Start(std::string* error);
  // Says goodbye on the broker ("offline"), ends the sessions and joins every thread.
  void Stop();

 private:
  struct Module;
  class ModuleFeed;

  void OnBrokerConnected() override;
  void OnBrokerLost() override;
  void OnBrokerMessage(std::string_view topic, std::string_view payload, bool retained) override;
  void OnBrokerLog(const std::string& line) override { log_(line); }

  void Queue(size_t index);
  void LogRefused(const std::string& reason);
  void CommandSender();
  void SendCommand(Module& module, const std::string& line);
  void Publisher();
  void PublishModule(Module& module, bool everything);

  BridgeConfig config_;
  const std::string bridge_availability_;  // this bridge's own availability topic
  Log log_;
  BridgedModuleMaker make_module_;
  bool own_sessions_ = false;  // made on loop_ (no maker was given)
  CommandFilter filter_;
  std::unique_ptr<BrokerClient> broker_;
  HeadlessLoop loop_;
  std::vector<std::unique_ptr<Module>> modules_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<size_t> queue_;    // guarded: modules with news for the publisher
  bool republish_ = false;       // guarded: the broker (re)connected
  bool publisher_idle_ = false;  // guarded: the publisher waits for news
  bool stop_ = false;            // guarded
  std::thread publisher_;

  std::mutex commands_lock_;  // guards every module's commands and the two below
  std::condition_variable commands_waiting_;
  std::set<size_t> command_modules_;  // modules whose queue holds lines
  bool stop_commands_ = false;
  std::thread command_sender_;

  std::mutex refused_lock_;  // refused commands are logged, but not without bound
  std::chrono::steady_clock::time_point refused_window_{};
  int refused_in_window_ = 0;
};

}  // namespace tavro
