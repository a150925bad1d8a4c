#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_recorder.h"
#include "headless/headless_loop.h"
#include "headless/module_listener.h"
#include "link/device_state.h"
#include "session/owner_calls.h"
#include "session/session.h"

namespace tavro {

// One module, driven without a window: a Session owned by a HeadlessLoop (its connect and
// receiving on the loop's SessionPoller, so a thousand sessions need no thousand threads), whose
// events become
// ModuleListener calls. When the session starts it asks for the event table and the counters,
// as the main page does when it loads; the refresh tick sends the parameter request. Nothing
// here builds a page call.
//
// Threads: construct and destroy anywhere (destruction waits for the loop to run its part);
// Connect and Disconnect may be called from any thread and take effect on the loop thread; the
// sending operations and the readings may be used from any thread.
class HeadlessModule : public SessionOwner, private SessionEvents, private ModuleNews {
 public:
  // Whether the session keeps what the module reports of its configuration (Recorded(), the
  // event table): a configuration's save and write need it; a front end that reads only the
  // status groups and the record, such as the MQTT bridge, spares every module the copy per line.
  enum class ConfigRecording { kOn, kOff };

  // `listener` may be null; it must outlive the session.
  explicit HeadlessModule(HeadlessLoop& loop, ModuleListener* listener = nullptr,
                          ConfigRecording recording = ConfigRecording::kOn);
  // Ends a running session without a word to the module and joins the session's threads.
  ~HeadlessModule() override;
  HeadlessModule(const HeadlessModule&) = delete;
  HeadlessModule& operator=(const HeadlessModule&) = delete;

  // Where the debug log and the send log go; empty (the default) writes neither. Before Connect.
  void SetLogFolder(const std::string& folder);

  // "host" or "host:port", as the connect page takes it.
  void Connect(const std::string& address);
  // Ends the session as the user does.
  void Disconnect();

  // Any thread: see Session.
  bool SetRelay(int relay, bool on) { return session_.SetRelay(relay, on); }
  bool SetClock(std::string_view clock) { return session_.SetClock(clock); }
  bool SendTyped(std::string_view text) { return session_.SendTyped(text); }
  bool SendLine(std::string_view line) { return session_.SendLine(line); }
  void AddLineObserver(ModuleNews* observer) { session_.AddLineObserver(observer); }
  void RemoveLineObserver(ModuleNews* observer) { session_.RemoveLineObserver(observer); }

  SessionPhase phase() const { return phase_; }
  // The reason of the last end; meaningful in SessionPhase::kEnded.
  EndReason end_reason() const { return end_reason_; }
  bool IsUp() const { return session_.IsUp(); }

  // The record as it is now. Its event rows are mailboxes that the refresh tick empties: the
  // table is in Recorded().record.
  DeviceState Reading() { return session_.Reading(); }
  // What the module has reported of its configuration in this session, the table included
  // (nothing without ConfigRecording::kOn).
  ConfigRecorder::Snapshot Recorded() const {
    return recorder_ ? recorder_->Take() : ConfigRecorder::Snapshot{};
  }
  std::shared_ptr<ConfigRecorder> recorder() const { return recorder_; }
  // Every status group and the parameters have come in this session (what a status report shows).
  bool HasStatusAndParameters();
  // That, and the event table too.
  bool HasFullReading();

  // The session itself, for the loop thread's longer work (a configuration write).
  Session& session() { return session_; }
  HeadlessLoop& loop() { return loop_; }

  // SessionOwner, for the session.
  void Notify(OwnerNotice notice) override;
  void NotifyWithoutWaiting(OwnerNotice notice) override;
  void StartTicks() override;
  void StopTicks() override;
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> task) override;

 private:
  // SessionEvents, on the loop thread.
  void OnConnected() override;
  void OnConnectFailed() override;
  void OnEnded(EndReason reason) override;
  void OnReading(const DeviceState& reading) override;
  void OnNotice(const std::string& text, const std::string& caption, BoxIcon icon) override;
  // ModuleNews, on the link's threads: the phase changes as the link's does, before the
  // events reach the loop.
  void OnSessionStarted(std::string_view address) override;
  void OnSessionEnded(EndReason reason) override;
  void OnLineReceived(std::string_view line, const DeviceState& state) override;

  // Posts `work` to the loop; it does nothing once the session is being destroyed.
  template <typename Work>
  void OnLoop(Work work);
  void Teardown();

  HeadlessLoop& loop_;
  ModuleListener* listener_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  OwnerCalls owner_calls_;
  Session session_;
  std::shared_ptr<ConfigRecorder> recorder_;  // null without ConfigRecording::kOn
  std::atomic<SessionPhase> phase_{SessionPhase::kIdle};
  std::atomic<EndReason> end_reason_{EndReason::kUser};
  std::atomic<bool> lines_arrived_{false};
  HeadlessLoop::TimerId timer_ = 0;  // loop thread; 0 while the refresh timer is stopped
};

}  // namespace tavro
