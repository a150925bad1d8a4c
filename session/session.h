#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/settings_batch_sender.h"
#include "link/device_link.h"
#include "session/known_module.h"
#include "session/module_news.h"
#include "session/session_events.h"
#include "session/session_owner.h"
#include "session/session_poller.h"

namespace tavro {

// A settings batch about to go to the module: the forms' entries, or prepared module lines.
struct SettingsChange {
  bool prepared = false;     // prepared lines (a configuration written), not the forms'
  std::string_view entries;  // the forms' entries ("GTW,192.168.0.1;PIN,1234")
  const std::vector<std::string>* lines = nullptr;  // prepared lines, CR LF included
};

// Hears every settings batch of a session on the owner thread just before it goes to the
// sender, while what the session has read of the module still holds the values the batch is
// about to change: the place to keep them for an undo.
class SettingsChangeWatcher {
 public:
  virtual ~SettingsChangeWatcher() = default;
  virtual void BeforeSettingsChange(const SettingsChange& change) = 0;
};

// One session with one module, in the module's own terms: the device link, the settings batch,
// the refresh tick with its watchdog and parameter request, and the rules of how a session ends.
// The window, tavroctl, the MQTT bridge and every other front end hold one alike: they call its
// operations and hear its events (SessionEvents on the owner thread; the traffic line by line
// through a LinkObserver added here).
//
// Threads: the owner thread (see SessionOwner) runs the connect, the ends, the notices and the
// tick; the requests and lines that only send may come from any thread.
class Session {
 public:
  // `poller`, when given, carries the session's connect and receiving instead of threads of its
  // own (headless front ends with many sessions); it must outlive the session, and the owner
  // then takes notices without waiting (NoticeSink::NotifyWithoutWaiting).
  Session(SessionOwner& owner, SessionEvents& events, SessionPoller* poller = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // First set-up: no session.
  void Initialize();
  // Where the debug logs and the send log go (the current directory unless told otherwise;
  // none when empty). Before connecting.
  void SetLogFolder(const std::filesystem::path& folder);

  // Owner thread: connects to "host" or "host:port". OnConnected or OnConnectFailed follows
  // (at once for an address that does not fit); nothing when a connection is already under way.
  void Connect(std::string_view address);
  // Owner thread: connects again to the address of the last Connect (OnConnectFailed when there
  // was none). A link still up is ended first (OnEnded(kUser)), so that the connect is made and
  // ends in OnConnected or OnConnectFailed; one already under way is left to end so.
  void Reconnect();
  // Why the last connect failed; for OnConnectFailed to tell.
  ConnectFailure last_connect_failure() const { return link_.last_connect_failure(); }
  // Owner thread: ends the session as the user does (OnEnded(kUser) when one was running).
  void Disconnect();
  // Owner thread: the module restarts, or returns to its defaults; either drops the
  // connection, so the session ends as Disconnect does once the line has had time to leave
  // (a moment later, on the owner's PostAfter; a Connect or Disconnect meanwhile ends it now).
  void Reset();
  void RestoreDefaults();

  // Any thread. Each sends one line, or nothing when no session runs or the line cannot be
  // built whole; true when it went out.
  bool SetRelay(int relay, bool on);  // relay 1 or 2
  bool SetClock(std::string_view clock);
  bool RequestParameters();
  bool RequestTable();
  bool RequestCounters();
  enum class SlotChange { kOff, kOn, kDelete };
  bool ChangeSlot(int slot, SlotChange change);  // slot 1 to 20
  bool SetTableEnabled(bool on);
  // A slot's definition as the event table takes it; the counters are asked for after it.
  bool DefineSlot(std::string_view definition);
  // A command typed by the user, without its "$NX," head.
  bool SendTyped(std::string_view text);
  // A whole line as it is (CR LF included).
  bool SendLine(std::string_view line);

  // Owner thread: the forms' settings entries ("GTW,192.168.0.1;PIN,1234"); progress and the
  // end come as events.
  void SendSettings(std::string_view entries);
  // Owner thread: see SettingsBatchSender::SendPreparedLines.
  bool SendPreparedLines(std::vector<std::string> lines,
                         std::shared_ptr<PreparedBatchListener> listener);
  // Any thread: a write of prepared lines stops after the line in flight.
  void CancelPreparedLines();
  // Owner thread: the one watcher of settings batches (none when null); it must outlive its
  // registration.
  void SetSettingsWatcher(SettingsChangeWatcher* watcher) { settings_watcher_ = watcher; }

  // Owner thread: a notice of a worker, handed over by the owner.
  void HandleNotice(OwnerNotice notice);
  // Owner thread: the refresh tick.
  void OnTick();

  // Ends the session and joins every worker without a word to the module or the front end. The
  // owner must first have released any worker waiting in Notify. Safe to call twice.
  void Shutdown();

  // Any thread.
  bool IsUp() const { return link_.IsUp(); }
  // The forms' settings batch or a write of prepared lines is under way.
  bool BatchRunning() const { return settings_batch_.Running(); }
  // The record as it is now. Its event rows are mailboxes the refresh tick empties.
  DeviceState Reading() {
    return link_.WithRecord([](const DeviceState& state) { return state; });
  }
  // Owner thread: everything known, as a reading that marks each part read (a page that comes
  // later is filled from it).
  DeviceState WholeReading() { return known_.Whole(Reading()); }
  // Any thread: the module's news line by line, and the session's start and end; the listener
  // must outlive its registration. Remove waits for a call under way.
  void AddLineObserver(ModuleNews* news);
  void RemoveLineObserver(ModuleNews* news);

  // Ticks without a sign of life since the last reply that counted as one.
  unsigned silence_ticks() const { return silence_ticks_; }
  // How often the owner runs OnTick while the ticks are started.
  static constexpr std::chrono::milliseconds kTickPeriod{450};
  // Ticks tolerated without a reply that counts as a sign of life; the next one ends the link.
  static constexpr unsigned kSilenceLimit = 20;
  // The parameter request goes out on the tick that finds the step here (the 4th of a session).
  static constexpr unsigned kParameterStep = 3;

  // Threads of the session still running (connect worker, receive thread, batch sender).
  size_t RunningWorkers() const {
    return link_.RunningWorkers() + settings_batch_.RunningWorkers();
  }

 private:
  friend class SessionProbe;  // the tests' view of the parts

  void Started();
  // The line, then the end of the session once the line has had time to leave.
  void SendAndEnd(std::string_view line);
  void GiveUp();
  void ShowBatchProgress();

  class NewsRelay;

  SessionOwner& owner_;
  SessionEvents& events_;
  DeviceLink link_;
  std::mutex relays_lock_;
  std::map<ModuleNews*, std::unique_ptr<NewsRelay>> relays_;  // guarded
  SettingsBatchSender settings_batch_;
  KnownModule known_;
  std::string last_address_;  // of the last Connect, for Reconnect
  uint64_t session_ = 0;      // the session the tick's counts belong to
  unsigned silence_ticks_ = 0;
  unsigned parameter_step_ = 0;
  size_t shown_progress_sent_ = 0;  // the batch count last told
  SettingsChangeWatcher* settings_watcher_ = nullptr;
  bool end_pending_ = false;  // a reset or defaults line is leaving; the end follows
  // False once the session is gone: a pause the owner still holds does nothing then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
