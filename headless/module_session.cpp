/*
 * Runs a SessionController on a loop thread and turns its requests and its link's events into
 * listener calls. Commands are posted to the loop and dispatched there; the controller answers
 * through Host, which runs the refresh timer and holds workers until their message is handled.
 * Link events change the atomic phase at once and post the matching listener call, while arriving
 * lines set a flag for the next tick. Posted work and ticks do nothing once Teardown has cleared
 * alive_.
 */
#include "headless/module_session.h"

#include <utility>

#include "link/page_functions.h"

namespace tavro {

namespace {
constexpr std::chrono::milliseconds kRefreshPeriod{450};
}  // namespace

// What the core asks of the window, answered without one. SendMessage waits, as the window's
// does, until the loop has handled the message, or until the session is being destroyed.
class ModuleSession::Host : public ViewHost {
 public:
  explicit Host(ModuleSession& session) : session_(session) {}

  void SendMessage(ViewMessage message) override {
    // A message sent from the loop thread is handled in place: waiting here for a task queued on
    // the same thread would never end.
    if (session_.loop_.InLoopThread()) {
      session_.controller_.HandleMessage(message);
      return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    if (released_) return;
    // The ticket is taken and posted under one hold of lock_, so tickets are queued in number
    // order. With 4 and 5 waiting, handled_ = 4 frees the first worker, and the second waits for
    // 5.
    uint64_t ticket = ++posted_;
    session_.OnLoop([this, message, ticket] {
      session_.controller_.HandleMessage(message);
      {
        std::lock_guard<std::mutex> inner(lock_);
        handled_ = ticket;
      }
      handled_changed_.notify_all();
    });
    handled_changed_.wait(guard, [&] { return handled_ >= ticket || released_; });
  }

  // Lets every waiting worker go; no message is handled after this.
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    handled_changed_.notify_all();
  }

  void CallPageFunction(const std::string& name, const std::vector<std::string>&) override {
    if (name == page_function::kBadConnect) {
      session_.phase_ = Phase::kConnectFailed;
      if (session_.listener_ != nullptr) session_.listener_->OnConnectFailed(session_);
    }
  }
  // The refresh tick's calls carry nothing the session does not read from the record itself.
  void CallPageFunctions(const std::vector<PageFunctionCall>&) override {}

  void LoadPage(int number) override {
    if (number != kMainPage) return;
    // The main page asks for the table and then the counters as soon as it has loaded.
    session_.OnLoop([this] {
      session_.controller_.DispatchPageCommand("UCT");
      session_.controller_.DispatchPageCommand("UCA");
    });
  }

  void StartRefreshTimer() override {
    if (session_.timer_ != 0) return;
    session_.timer_ = session_.loop_.StartTimer(kRefreshPeriod, [this, alive = session_.alive_] {
      if (*alive) session_.Tick();
    });
  }
  void StopRefreshTimer() override {
    if (session_.timer_ == 0) return;
    session_.loop_.StopTimer(std::exchange(session_.timer_, 0));
  }

  void ShowMessageBox(const std::string& text, const std::string&, BoxIcon) override {
    if (session_.listener_ != nullptr) session_.listener_->OnNotice(session_, text);
  }

 private:
  ModuleSession& session_;
  std::mutex lock_;
  std::condition_variable handled_changed_;
  uint64_t posted_ = 0;    // guarded
  uint64_t handled_ = 0;   // guarded
  bool released_ = false;  // guarded
};

ModuleSession::ModuleSession(HeadlessLoop& loop, SessionListener* listener)
    : loop_(loop), listener_(listener), host_(std::make_unique<Host>(*this)), controller_(*host_) {
  controller_.SetLogFolder({});
  controller_.link().AddObserver(this);
  controller_.link().AddObserver(recorder_.get());
  loop_.Call([this] { controller_.Initialize(); });
}

ModuleSession::~ModuleSession() {
  loop_.Call([this] { Teardown(); });
}

// Runs on the loop thread. Clearing alive_ first makes queued work do nothing, so Release must
// follow: a worker waiting for such a message would otherwise never wake, and Shutdown could wait
// on it. The observers go last, so an end reported during Shutdown still sets phase_, though its
// listener call is dropped.
void ModuleSession::Teardown() {
  *alive_ = false;
  host_->Release();
  if (timer_ != 0) loop_.StopTimer(std::exchange(timer_, 0));
  controller_.Shutdown();
  controller_.link().RemoveObserver(recorder_.get());
  controller_.link().RemoveObserver(this);
}

template <typename Work>
void ModuleSession::OnLoop(Work work) {
  loop_.Post([alive = alive_, work = std::move(work)] {
    if (*alive) work();
  });
}

void ModuleSession::SetLogFolder(const std::string& folder) {
  loop_.Call([&] { controller_.SetLogFolder(folder); });
}

void ModuleSession::Connect(const std::string& address) {
  OnLoop([this, address] {
    // Set before the dispatch, so that an outcome reported during it replaces kConnecting and not
    // the reverse.
    phase_ = Phase::kConnecting;
    controller_.DispatchPageCommand("CON," + address);
  });
}

void ModuleSession::Disconnect() {
  OnLoop([this] { controller_.DispatchPageCommand("NAV,1"); });
}

void ModuleSession::DispatchPageCommand(std::string text) {
  OnLoop([this, text = std::move(text)] { controller_.DispatchPageCommand(text); });
}

bool ModuleSession::HasFullReading() {
  ConfigRecorder::Snapshot recorded = recorder_->Take();
  bool all_groups = link().WithRecord([](const DeviceState& state) {
    // One missing group is enough to fail: with a mask of 7, a reported value of 5 is refused.
    return (state.reported & DeviceState::kReportedAll) == DeviceState::kReportedAll;
  });
  return IsUp() && all_groups && recorded.parameters_read() && recorded.table_read();
}

void ModuleSession::Tick() {
  controller_.OnTick();
  // The exchange comes first, so the flag is cleared even when nobody is told. A line that arrives
  // during the callback sets it again for the next tick.
  if (lines_arrived_.exchange(false) && listener_ != nullptr && IsUp()) {
    listener_->OnReadingsChanged(*this);
  }
}

void ModuleSession::OnSessionStarted(std::string_view) {
  // Window thread, inside the start of the session.
  phase_ = Phase::kUp;
  OnLoop([this] {
    // The session may have ended before the loop gets here; the listener then hears only OnEnded.
    if (listener_ != nullptr && phase_ == Phase::kUp) listener_->OnConnected(*this);
  });
}

void ModuleSession::OnSessionEnded(EndReason reason) {
  // Stored before the phase, so a thread that sees kEnded does not read the reason of an earlier
  // session.
  end_reason_ = reason;
  phase_ = Phase::kEnded;
  OnLoop([this, reason] {
    if (listener_ != nullptr) listener_->OnEnded(*this, reason);
  });
}

void ModuleSession::OnLineReceived(std::string_view, const DeviceState&) {
  lines_arrived_ = true;
}

}  // namespace tavro
