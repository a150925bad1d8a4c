#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "link/device_state.h"
#include "link/link_observer.h"
#include "link/module_socket.h"
#include "link/settings_batch.h"
#include "link/view_host.h"
#include "link/worker_set.h"

namespace tavro {

// The connection to the module and everything that lives while it runs: the session, the
// device state record, the settings batch, the debug log and the worker threads that use them.
//
// Threads: the window thread calls everything but ReceiveThread; the connect worker, the receive
// thread and the batch sender reach the window only through ViewHost::SendMessage. The fields
// marked "guarded" are read and written only under `state_lock`, and nobody holds the lock while
// waiting for data, calling the page, showing a box or sending a view message.
class DeviceLink {
 public:
  explicit DeviceLink(ViewHost& host);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The view's first set-up: no session, empty batch and event table.
  void Initialize();

  // Takes the address of a connect command and starts a connect worker. An address that does
  // not fit, or a connect while an attempt or a connection is already under way, is refused;
  // a refused address is reported to the page as a failed connect.
  void StartConnect(const char* address);

  // Runs the handler of a view message on the window thread.
  void HandleMessage(ViewMessage message);

  void StartSession();
  void EndSession();

  // Ends everything without a word to the module or the page: the program is closing. The view
  // must first have released any worker waiting in SendMessage.
  void Shutdown();

  // Observers of the traffic and readings; the observer must outlive its registration.
  void AddObserver(LinkObserver* observer);
  void RemoveObserver(LinkObserver* observer);

  // Writes what the debug log has buffered to its file.
  void FlushDebugLog();

  ViewHost& host() { return host_; }
  WorkerSet& workers() { return workers_; }

  // Folder of the debug logs; the current directory unless a test says otherwise.
  std::string log_folder = ".";

  std::mutex state_lock;
  uint8_t link_up = 0;             // guarded
  DeviceState state{};             // guarded
  SettingsBatch batch{};           // guarded
  char connect_address[32] = {};   // window thread (the connect worker reads a copy)
  std::FILE* debug_log = nullptr;  // guarded
  // The module emptied its event table since the last tick: the page must redraw it even when
  // no row follows (the last slot was deleted).
  uint8_t table_reset_pending = 0;  // guarded
  ModuleSocket module_socket;       // closed under the lock; see ModuleSocket for waiters
  std::atomic<bool> batch_running{false};

 private:
  void ConnectWorker(std::string address);
  void ReceiveThread(uint64_t session);
  bool OpenDebugLog();
  void CloseSocketLocked();

  ViewHost& host_;
  WorkerSet workers_;
  uint64_t session_ = 0;  // guarded; tells a receive thread whether its session is still the one
  std::atomic<bool> connecting_{false};
  std::mutex observer_lock_;  // guards observers_ and keeps their calls one at a time
  std::vector<LinkObserver*> observers_;
};

}  // namespace tavro
