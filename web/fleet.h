#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/device_state.h"
#include "session/session_poller.h"
#include "web/served_module.h"
#include "web/tab_link.h"

namespace tavro::web {

// One module of the fleet as the configuration names it.
struct FleetMember {
  std::string name;
  std::string address;        // host or host:port
  bool raw_commands = false;  // the terminal's raw lines may reach it (the bridge's raw_commands)
};

// The module an address names, however it is written ("Host:02424" is "host:2424"); an address
// no module can have is only ever equal to itself.
std::string ModuleKey(std::string_view address);

// Every module of a configuration, each with one session for the whole process that is kept up:
// a lost or refused module is tried again after the waits of its RetryDelays (or, without them,
// when whoever else drives the sessions says: the MQTT bridge of the same process). The fleet
// page's tabs get every module's row at once and then each change, gathered over a short while; a
// module's own main page shows the same session. Server thread only.
class Fleet {
 public:
  // The next wait before a reconnect; a fresh one is made after each successful connect.
  using RetryDelays = std::function<std::chrono::milliseconds()>;

  // The fleet page's address.
  static constexpr const char* kHome = "/fleet";
  // Changed rows go to the fleet page at most this often: at a module's tick rate, one message
  // carries many modules.
  static constexpr std::chrono::milliseconds kSendPeriod{200};

  // `make_delays` empty: the fleet neither connects nor reconnects its sessions by itself.
  Fleet(boost::asio::io_context& io, std::vector<FleetMember> members,
        const std::filesystem::path& log_folder, std::function<RetryDelays()> make_delays);
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // Connects every module.
  void Start();
  // Ends every session (the server stops); nothing reconnects after this.
  void EndAll();

  // The session of the module at `address` ("host" or "host:port"), or null when the address
  // is not one of the fleet's.
  ServedModule* SessionAt(std::string_view address);
  // The session of the module the configuration names `name`, or null.
  ServedModule* SessionNamed(std::string_view name);
  // Whether the terminal's raw lines may reach the module of `session` (a fleet session).
  bool TakesRawLines(const ServedModule& session) const;

  // A fleet page's tab: it gets every row now and every change from here on.
  void Watch(TabLink& tab);
  void Unwatch(TabLink& tab);
  // From the fleet page: switch a relay of the module named `name`. The caller has checked that
  // the tab may; false when there is no such module or it is not up.
  bool SetRelay(std::string_view name, int relay, bool on);

  size_t Size() const { return members_.size(); }
  // The session of the configuration's `index`th module.
  ServedModule& SessionOf(size_t index);

  // Each change of phase of every module's session, after the fleet's own handling; for a front
  // end in the same process that drives the sessions too (the bridge). Set before any connect.
  using PhaseWatcher = std::function<void(size_t index, const ServedModule& session)>;
  void SetPhaseWatcher(PhaseWatcher watcher) { phase_watcher_ = std::move(watcher); }

 private:
  struct Member;
  void OnPhase(Member& member, size_t index);
  void OnReading(Member& member, const DeviceState& reading);
  void RetryLater(Member& member);
  void Changed(Member& member);
  void SendChanges();
  nlohmann::json Row(const Member& member) const;

  boost::asio::io_context& io_;
  std::function<RetryDelays()> make_delays_;
  // Every module's connection is a watch on one thread, as in the bridge, not two threads each.
  SessionPoller session_poller_;
  std::vector<std::unique_ptr<Member>> members_;
  std::vector<TabLink*> watchers_;
  PhaseWatcher phase_watcher_;
  boost::asio::steady_timer send_timer_;
  bool send_pending_ = false;
  bool ended_ = false;
};

}  // namespace tavro::web
