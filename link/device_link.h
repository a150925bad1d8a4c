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
#include "link/module_socket.h"
#include "link/view_host.h"
#include "link/worker_set.h"

namespace tavro {

// Splits "host" or "host:port" (the module's own port 2424 unless another from 1 to 65535 is
// named). False for an empty host or a port that is not such a number.
bool SplitModuleAddress(std::string_view address, std::string& host, int& port);

// What one refresh tick takes from the record: a copy of it with the marks as they were, while
// the record itself has them cleared (and the table rows handed over emptied).
struct TickSnapshot {
  uint64_t session = 0;
  DeviceState state{};
};

// The connection to the module and everything that lives while it runs: the session, the
// device state record, the debug log and the threads that read the module.
//
// Threads: the window thread starts connections and takes the tick's snapshots; the connect
// worker and the receive thread reach the window only through ViewHost::SendMessage; any thread
// may send a line, ask whether the link is up, wait while it is, or end the session. The lock and
// the fields it guards stay inside; nobody holds the lock while waiting for data, calling the
// page, showing a box or sending a view message.
class DeviceLink {
 public:
  explicit DeviceLink(ViewHost& host);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The view's first set-up: no session, empty event table.
  void Initialize();

  // Takes the address of a connect command and starts a connect worker. An address that does
  // not fit, or a connect while an attempt or a connection is already under way, is refused;
  // a refused address is reported to the page as a failed connect.
  void StartConnect(const char* address);

  // Window thread: the handler of a message from the connect worker or the receive thread.
  void HandleMessage(ViewMessage message);

  // Any thread: sends one whole line to the module (observers hear it, secrets masked). False
  // when no session runs or the socket took nothing.
  bool Send(std::string_view line);

  bool IsUp() const;
  // The running (or last) session's number; 0 before the first.
  uint64_t Session() const;

  // Window thread, once per refresh tick: nothing when the link is down.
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
  //  - kUser (window thread): the cover, the record cleared, the timer stopped, the log closed,
  //    back to the connect page (also when the link was already down);
  //  - kModuleClosed (receive thread): the main page is told to show its bad-connection cover;
  //  - kWatchdog (window thread): nothing more; the timer stays set and idle;
  //  - kProgramExit: nothing is said to anyone; the log is closed.
  // Returns false when no session was running.
  bool End(EndReason reason, const std::function<void()>& farewell = nullptr);

  // Ends everything without a word to the module or the page and joins the threads: the
  // program is closing. The view must first have released any worker waiting in SendMessage.
  void Shutdown();

  // Writes what the debug log has buffered to its file.
  void FlushDebugLog();

  // Observers of the traffic and readings; the observer must outlive its registration.
  void AddObserver(LinkObserver* observer);
  void RemoveObserver(LinkObserver* observer);

  // Folder of the debug logs; the current directory unless told otherwise, none when
  // empty. Set before connecting.
  void SetLogFolder(std::filesystem::path folder) { log_folder_ = std::move(folder); }

  // For watching from outside (tests, diagnostics).
  bool SocketOpen() const { return module_socket_.IsOpen(); }
  bool DebugLogOpen() const;
  size_t RunningWorkers() const { return workers_.Running(); }

 private:
  class ReceivedLines;
  void StartSession(const std::string& address);
  bool EndSession(EndReason reason, std::optional<uint64_t> only_session,
                  const std::function<void()>& farewell);
  void ConnectWorker(std::string address);
  void ReceiveThread(uint64_t session);
  bool OpenDebugLog();
  void CloseDebugLog();
  template <typename Notify>
  void NotifyObservers(Notify notify);

  ViewHost& host_;
  WorkerSet workers_;
  ModuleSocket module_socket_;  // closed under the lock; see ModuleSocket for waiters
  std::filesystem::path log_folder_ = ".";

  mutable std::mutex state_lock_;
  std::condition_variable ended_;   // notified, under state_lock_, whenever a session ends
  bool link_up_ = false;            // guarded
  DeviceState state_{};             // guarded
  std::FILE* debug_log_ = nullptr;  // guarded
  uint64_t session_ = 0;            // guarded; tells a receive thread whether it is still current
  std::string connect_address_;     // window thread
  std::atomic<bool> connecting_{false};

  std::mutex observer_lock_;  // guards observers_ and keeps their calls one at a time
  std::vector<LinkObserver*> observers_;
};

}  // namespace tavro
