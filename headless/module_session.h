#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/session_controller.h"
#include "config/config_recorder.h"
#include "headless/headless_loop.h"
#include "headless/session_listener.h"
#include "link/device_state.h"
#include "link/view_host.h"

namespace tavro {

// One module, driven without a window: the SessionController the window holds, on a
// HeadlessLoop that plays the window thread, with a host that turns what the core asks of the
// window into SessionListener events. When the session starts, it asks for the event table and
// counters as the main page does when it loads; the refresh tick sends the parameter request.
//
// Threads: construct and destroy anywhere (destruction waits for the loop to run its part);
// Connect, Disconnect and DispatchPageCommand may be called from any thread and take effect on
// the loop thread; the readings may be read from any thread.
class ModuleSession : public LinkObserver {
 public:
  enum class Phase { kIdle, kConnecting, kUp, kConnectFailed, kEnded };

  // `listener` may be null; it must outlive the session.
  explicit ModuleSession(HeadlessLoop& loop, SessionListener* listener = nullptr);
  // Ends a running session without a word to the module and joins the session's threads.
  ~ModuleSession() override;
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  // Where the debug log and the send log go; empty (the default) writes neither. Before Connect.
  void SetLogFolder(const std::string& folder);

  // "host" or "host:port", as the connect page takes it.
  void Connect(const std::string& address);
  // Ends the session as the main page's reconnect link does.
  void Disconnect();
  // A page command as a page would send it (windows-1251 bytes), e.g. "REL,1,0".
  void DispatchPageCommand(std::string text);

  Phase phase() const { return phase_; }
  // The reason of the last end; meaningful in Phase::kEnded.
  EndReason end_reason() const { return end_reason_; }
  bool IsUp() { return controller_.link().IsUp(); }

  // The record as it is now. Its event rows are mailboxes that the refresh tick empties: the
  // table is in Recorded().record.
  DeviceState Reading() {
    return controller_.link().WithRecord([](const DeviceState& state) { return state; });
  }
  // What the module has reported of its configuration in this session, the table included.
  ConfigRecorder::Snapshot Recorded() const { return recorder_->Take(); }
  std::shared_ptr<ConfigRecorder> recorder() const { return recorder_; }
  // Every status group, the parameters and the event table have come in this session.
  bool HasFullReading();

  // The core itself, for what the session does not wrap: sending prepared lines, observers.
  // Loop thread only, except where DeviceLink says otherwise.
  SessionController& controller() { return controller_; }
  DeviceLink& link() { return controller_.link(); }
  HeadlessLoop& loop() { return loop_; }

  // LinkObserver, on the link's threads.
  void OnSessionStarted(std::string_view address) override;
  void OnSessionEnded(EndReason reason) override;
  void OnLineReceived(std::string_view line, const DeviceState& state) override;

 private:
  class Host;

  // Posts `work` to the loop; it does nothing once the session is being destroyed.
  template <typename Work>
  void OnLoop(Work work);
  void Tick();
  void Teardown();

  HeadlessLoop& loop_;
  SessionListener* listener_;
  std::unique_ptr<Host> host_;
  SessionController controller_;
  std::shared_ptr<ConfigRecorder> recorder_ = std::make_shared<ConfigRecorder>();
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<Phase> phase_{Phase::kIdle};
  std::atomic<EndReason> end_reason_{EndReason::kUser};
  std::atomic<bool> lines_arrived_{false};
  HeadlessLoop::TimerId timer_ = 0;  // loop thread; 0 while the refresh timer is stopped
};

}  // namespace tavro
