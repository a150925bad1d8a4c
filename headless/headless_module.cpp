/*
 * Runs one module session on a shared HeadlessLoop, with no window. Connects, disconnects and
 * notices from outside become loop tasks, while construction, the log folder and teardown go
 * through Call and wait. The session answers through the On... callbacks, which keep the phase and
 * pass events to the optional listener. Tasks and timer ticks that may outlive the module carry a
 * copy of alive_ and do nothing once Teardown has cleared it.
 */
#include "headless/headless_module.h"

#include <utility>

namespace tavro {

namespace {
// The sessions of one loop tick together on this grid (a ninth of the tick period), so a fleet's
// ticks wake the loop a few times a period, not once per module.
constexpr std::chrono::milliseconds kTickGrid{50};
// The loop adds whole periods to a due time without aligning it again: from 1000 ms, only a
// multiple of 50 lands on a grid line.
static_assert(Session::kTickPeriod % kTickGrid == std::chrono::milliseconds(0));
}  // namespace

HeadlessModule::HeadlessModule(HeadlessLoop& loop, ModuleListener* listener,
                               ConfigRecording recording)
    : loop_(loop),
      listener_(listener),
      owner_calls_([&loop, alive = alive_](OwnerCalls::Task task) {
        // Holds the shared flag instead of the module, so a task still queued after destruction
        // can test it.
        loop.Post([alive, task = std::move(task)] {
          if (*alive) task();
        });
      }),
      session_(*this, *this, &loop.session_poller()),
      recorder_(recording == ConfigRecording::kOn ? std::make_shared<ConfigRecorder>() : nullptr) {
  session_.SetLogFolder({});
  session_.AddLineObserver(this);
  if (recorder_) session_.AddLineObserver(recorder_.get());
  loop_.Call([this] { session_.Initialize(); });
}

HeadlessModule::~HeadlessModule() {
  // Waits, so the members are not destroyed before the teardown has run.
  loop_.Call([this] { Teardown(); });
}

void HeadlessModule::Teardown() {
  *alive_ = false;
  owner_calls_.Release();
  // Zeroed as it is stopped, so a later StopTicks finds nothing to stop.
  if (timer_ != 0) loop_.StopTimer(std::exchange(timer_, 0));
  session_.Shutdown();
  if (recorder_) session_.RemoveLineObserver(recorder_.get());
  session_.RemoveLineObserver(this);
}

template <typename Work>
void HeadlessModule::OnLoop(Work work) {
  loop_.Post([alive = alive_, work = std::move(work)] {
    if (*alive) work();
  });
}

void HeadlessModule::SetLogFolder(const std::string& folder) {
  loop_.Call([&] { session_.SetLogFolder(folder); });
}

void HeadlessModule::Connect(const std::string& address) {
  OnLoop([this, address] {
    // Set before connecting, so that a phase set by a callback during Connect is not overwritten.
    phase_ = SessionPhase::kConnecting;
    session_.Connect(address);
  });
}

void HeadlessModule::Disconnect() {
  OnLoop([this] { session_.Disconnect(); });
}

bool HeadlessModule::HasStatusAndParameters() {
  const bool all_groups =
      (Reading().reported & DeviceState::kReportedAll) == DeviceState::kReportedAll;
  return IsUp() && all_groups && Recorded().parameters_read();
}

bool HeadlessModule::HasFullReading() {
  return HasStatusAndParameters() && Recorded().table_read();
}

// On the loop thread the notice is handled directly: waiting there for a posted task would block
// the very thread that has to run it.
void HeadlessModule::Notify(OwnerNotice notice) {
  if (loop_.InLoopThread()) {
    session_.HandleNotice(notice);
    return;
  }
  owner_calls_.CallAndWait([this, notice] { session_.HandleNotice(notice); });
}

void HeadlessModule::NotifyWithoutWaiting(OwnerNotice notice) {
  OnLoop([this, notice] { session_.HandleNotice(notice); });
}

void HeadlessModule::StartTicks() {
  // Timer ids start at 1, so 0 means no ticks are running.
  if (timer_ != 0) return;
  timer_ = loop_.StartTimer(
      Session::kTickPeriod,
      [this, alive = alive_] {
        if (*alive) session_.OnTick();
      },
      kTickGrid);
}

void HeadlessModule::PostAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  // A timer that stops itself at its first tick.
  auto id = std::make_shared<HeadlessLoop::TimerId>(0);
  *id = loop_.StartTimer(delay, [loop = &loop_, id, alive = alive_, task = std::move(task)] {
    // Stopped even when the module is gone, or the timer would repeat forever; hence the captured
    // loop pointer.
    loop->StopTimer(*id);
    if (*alive) task();
  });
}

void HeadlessModule::StopTicks() {
  if (timer_ == 0) return;
  loop_.StopTimer(std::exchange(timer_, 0));
}

void HeadlessModule::OnConnected() {
  // What the main page asks for as soon as it has loaded.
  session_.RequestTable();
  session_.RequestCounters();
  if (listener_ != nullptr && phase_ == SessionPhase::kUp) listener_->OnConnected(*this);
}

void HeadlessModule::OnConnectFailed() {
  phase_ = SessionPhase::kConnectFailed;
  if (listener_ != nullptr) listener_->OnConnectFailed(*this);
}

void HeadlessModule::OnEnded(EndReason reason) {
  if (listener_ != nullptr) listener_->OnEnded(*this, reason);
}

void HeadlessModule::OnReading(const DeviceState&) {
  // Taking the flag merges lines: three arrivals before one reading give one call, and a reading
  // without new lines gives none.
  if (lines_arrived_.exchange(false) && listener_ != nullptr && IsUp()) {
    listener_->OnReadingsChanged(*this);
  }
}

void HeadlessModule::OnNotice(const std::string& text, const std::string&, BoxIcon) {
  if (listener_ != nullptr) listener_->OnNotice(*this, text);
}

void HeadlessModule::OnSessionStarted(std::string_view) {
  phase_ = SessionPhase::kUp;
}

void HeadlessModule::OnSessionEnded(EndReason reason) {
  end_reason_ = reason;
  phase_ = SessionPhase::kEnded;
}

void HeadlessModule::OnLineReceived(std::string_view, const DeviceState&) {
  lines_arrived_ = true;
}

}  // namespace tavro
