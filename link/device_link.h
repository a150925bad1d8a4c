#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/device_state.h"
#include "link/link_observer.h"
#include "link/link_poller.h"
#include "link/module_address.h"
#include "link/module_socket.h"
#include "link/owner_notice.h"
#include "link/worker_set.h"

namespace tavro {

// What one refresh tick takes from the record: a copy of it with the marks as they were, while
// the record itself has them cleared (and the table rows handed over emptied).
struct TickSnapshot {
  uint64_t session = 0;
  DeviceState state{};
};

// The connection to the module and everything that lives while it runs: the session, the
// device state record, the debug log and the threads that read the module.
//
// It knows nothing of what shows the session: it is told what to do and answers in the module's
// terms, and its workers tell the owner of the session through the notices alone.
//
// Threads: the owner thread (the window thread, a headless loop) starts connections and
// sessions and takes the tick's snapshots; the connect worker and the receive thread reach it
// only through NoticeSink::Notify. With a LinkPoller there are neither: the connect to a dotted
// address and the receiving are watches on the poller's thread, which hands its notices over
// without waiting (NoticeSink::NotifyWithoutWaiting), since it serves many links at once; any
// thread may send a line, ask whether the link is up, wait while it is, or end the session. The
// lock and the fields it guards stay inside; nobody holds the lock while waiting for data, telling
// the owner or calling out.
class DeviceLink {
 public:
  // `poller`, when given, must outlive the link.
  explicit DeviceLink(NoticeSink& owner, LinkPoller* poller = nullptr);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The view's first set-up: no session, empty event table.
  void Initialize();

  // Takes the address of a connect command and starts a connect worker, which ends with the
  // notice kConnected or kConnectFailed. A connect while an attempt or a connection is already
  // under way is left alone (kBusy); an address that does not fit, or carries a control
  // character that would cut it short and connect somewhere else, is refused (kRefused).
  enum class ConnectStart { kStarted, kBusy, kRefused };
  ConnectStart StartConnect(std::string_view address);
  // Why the last connect (refused or tried) failed; kNone after one that succeeded.
  ConnectFailure last_connect_failure() const { return connect_failure_.load(); }

  // Owner thread, on the notice kConnected: the session begins (observers hear it), its debug
  // log is opened and the receive thread starts. Returns the text to show when the log could
  // not be created (the session runs without it), or nothing.
  std::optional<std::string> OpenSession();

  // Any thread: sends one whole line to the module (observers hear it, secrets masked). False
  // when no session runs or the socket took nothing.
  bool Send(std::string_view line);
  // Any thread: the module command line `head` + `fields` + CR LF (see ComposeModuleLine);
  // nothing goes out when it cannot be built whole.
  bool SendCommand(std::string_view head, std::string_view fields = {});

  bool IsUp() const;
  // The running (or last) session's number; 0 before the first.
  uint64_t Session() const;

  // Owner thread, once per refresh tick: nothing when the link is down.
  std::optional<TickSnapshot> TakeTickSnapshot();

  // Runs `read` on the record under the lock and returns what it returns; `read` must be quick
  // and must not call back into the link.
  template <typename Read>
  auto WithRecord(Read read) {
    std::lock_guard<std::mutex> guard(state_lock_);
    return read(state_);
  }

  // Waits `length`, or less when `session` ends first (every end wakes the waiters). True when
  // the session still runs afterwards.
  bool PauseWhileUp(uint64_t session, std::chrono::milliseconds length);

  // Ends the running session; every session ends here, whoever ends it. The link goes down and
  // every waiter wakes at once; `farewell`, when given, runs next on the caller's thread, while
  // the module still sees the connection; then the socket closes, and what follows depends on
  // the reason:
  //  - kUser (owner thread): the record cleared and the log closed (also when the link was
  //    already down);
  //  - kModuleClosed (receive thread): the owner is told (kLinkLost);
  //  - kWatchdog (owner thread): nothing more;
  //  - kProgramExit: nothing is said to anyone; the log is closed.
  // Returns false when no session was running.
  bool End(EndReason reason, const std::function<void()>& farewell = nullptr);

  // Ends everything without a word to the module or the page and joins the threads: the
  // program is closing. The owner must first have released any worker waiting in Notify.
  void Shutdown();

  // Writes what the debug log has buffered to its file.
  void FlushDebugLog();

  // Observers of the traffic and readings; the observer must outlive its registration.
  void AddObserver(LinkObserver* observer);
  void RemoveObserver(LinkObserver* observer);

  // Folder of the debug logs; the current directory unless told otherwise, none when
  // empty. Set before connecting.
  void SetLogFolder(std::filesystem::path folder) { log_folder_ = std::move(folder); }

  // The most of a session's received bytes its debug log holds: whatever the peer sends lands
  // there, and a peer that streams without end must not fill the disk. At the cap the log says
  // so in one line and takes no more; the session itself goes on.
  static constexpr size_t kDebugLogCap = 64 * 1024 * 1024;
  // Another cap for the logs of sessions that start after this (tests). Set before connecting.
  void SetDebugLogCap(size_t bytes) { debug_log_cap_ = bytes; }

  // For watching from outside (tests, diagnostics).
  bool SocketOpen() const { return module_socket_.IsOpen(); }
  bool DebugLogOpen() const;
  size_t RunningWorkers() const { return workers_.Running(); }

 private:
  class ReceivedLines;
  struct Receiver;
  struct ConnectAttempt;
  bool EndSession(EndReason reason, std::optional<uint64_t> only_session,
                  const std::function<void()>& farewell);
  // What one block of received bytes does, on whichever thread receives; false once the session
  // it belongs to has ended.
  bool TakeReceived(Receiver& receiver, const char* block, size_t size);
  // The poller's side: connects, and the receiving of a session.
  void StartPolledConnect(const platform::Endpoint& peer);
  void BeginPolledConnect(const std::shared_ptr<ConnectAttempt>& attempt,
                          const platform::Endpoint& peer);
  bool OnConnectReady(const std::shared_ptr<ConnectAttempt>& attempt, bool timed_out);
  void ConnectEnded(ConnectAttempt& attempt, bool connected, ConnectFailure failure);
  void StopPolledConnect(bool tell_owner);
  void WatchSession(uint64_t session);
  bool OnInput(const std::shared_ptr<Receiver>& receiver);
  void TellOwner(OwnerNotice notice);
  void ConnectWorker(std::string address);
  void ReceiveThread(uint64_t session);
  std::optional<std::string> OpenDebugLog();
  void CloseDebugLog();
  // Under the lock, with the log open: as much of `bytes` as the cap leaves room for.
  void WriteDebugLog(const char* bytes, size_t size);
  template <typename Notify>
  void NotifyObservers(Notify notify);

  NoticeSink& owner_;
  LinkPoller* const poller_;
  WorkerSet workers_;
  ModuleSocket module_socket_;  // closed under the lock; see ModuleSocket for waiters
  std::filesystem::path log_folder_ = ".";

  mutable std::mutex state_lock_;
  std::condition_variable ended_;   // notified, under state_lock_, whenever a session ends
  bool link_up_ = false;            // guarded
  DeviceState state_{};             // guarded
  std::FILE* debug_log_ = nullptr;  // guarded
  size_t debug_log_written_ = 0;    // guarded; received bytes in the open log
  bool debug_log_full_ = false;     // guarded; the open log has reached its cap
  size_t debug_log_cap_ = kDebugLogCap;
  uint64_t session_ = 0;  // guarded; tells a receive thread whether it is still current
  std::shared_ptr<ConnectAttempt> attempt_;      // guarded; the poller's connect under way
  platform::Poller::WatchId receive_watch_ = 0;  // guarded; the poller's watch of the session
  std::string connect_address_;                  // owner thread
  std::atomic<bool> connecting_{false};
  std::atomic<ConnectFailure> connect_failure_{ConnectFailure::kNone};

  std::mutex observer_lock_;  // guards observers_ and keeps their calls one at a time
  std::vector<LinkObserver*> observers_;
};

}  // namespace tavro
