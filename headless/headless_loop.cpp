#include "headless/headless_loop.h"

#include <memory>

namespace tavro {

namespace {

// The first line of the grid at or after `when` (the steady clock's own zero is the grid's).
HeadlessLoop::Clock::time_point OnGrid(HeadlessLoop::Clock::time_point when,
                                       std::chrono::milliseconds grid) {
  if (grid.count() <= 0) return when;
  const auto step = std::chrono::duration_cast<HeadlessLoop::Clock::duration>(grid);
  const auto since_zero = when.time_since_epoch();
  const auto past_line = since_zero % step;
  return past_line.count() == 0 ? when : when + (step - past_line);
}

}  // namespace

HeadlessLoop::~HeadlessLoop() {
  Stop();
}

void HeadlessLoop::Run() {
  RunLoop(nullptr, Clock::time_point::max());
}

bool HeadlessLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return RunLoop(&done, Clock::now() + timeout);
}

void HeadlessLoop::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (own_thread_.joinable()) return;
  own_thread_ = std::thread([this] { Run(); });
  // Running from here on: a Call made right after Start goes to the loop thread.
  runner_ = own_thread_.get_id();
}

void HeadlessLoop::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (own_thread_.joinable() && own_thread_.get_id() != std::this_thread::get_id()) {
    own_thread_.join();
  }
}

SessionPoller& HeadlessLoop::session_poller() {
  std::call_once(poller_made_, [this] { session_poller_ = std::make_unique<SessionPoller>(); });
  return *session_poller_;
}

bool HeadlessLoop::InLoopThread() const {
  std::lock_guard<std::mutex> guard(lock_);
  return runner_ == std::this_thread::get_id();
}

bool HeadlessLoop::Running() const {
  std::lock_guard<std::mutex> guard(lock_);
  return runner_ != std::thread::id();
}

size_t HeadlessLoop::Timers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return timers_.size();
}

void HeadlessLoop::Post(Task task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

void HeadlessLoop::Call(const Task& task) {
  struct CallState {
    bool claimed = false;  // guarded by lock_; whoever claims the call runs it
    bool done = false;
  };
  std::unique_lock<std::mutex> guard(lock_);
  if (runner_ == std::thread::id() || runner_ == std::this_thread::get_id()) {
    guard.unlock();
    task();
    return;
  }
  auto state = std::make_shared<CallState>();
  tasks_.push_back([this, state, &task] {
    {
      std::lock_guard<std::mutex> inner(lock_);
      if (state->claimed) return;
      state->claimed = true;
    }
    task();
    {
      std::lock_guard<std::mutex> inner(lock_);
      state->done = true;
    }
    changed_.notify_all();
  });
  changed_.notify_all();
  // The loop may stop before it comes to the call: then the caller runs it itself.
  changed_.wait(guard,
                [&] { return state->done || (runner_ == std::thread::id() && !state->claimed); });
  if (state->done) return;
  state->claimed = true;
  guard.unlock();
  task();
}

HeadlessLoop::TimerId HeadlessLoop::StartTimer(std::chrono::milliseconds period, Task tick,
                                               std::chrono::milliseconds grid) {
  TimerId id;
  {
    std::lock_guard<std::mutex> guard(lock_);
    id = ++next_timer_;
    Clock::time_point due = OnGrid(Clock::now() + period, grid);
    timers_.emplace(id, Timer{period, grid, due, std::make_shared<Task>(std::move(tick))});
    queue_.emplace(due, id);
  }
  changed_.notify_all();
  return id;
}

void HeadlessLoop::StopTimer(TimerId id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  queue_.erase({it->second.due, id});
  timers_.erase(it);
}

bool HeadlessLoop::RunLoop(const std::function<bool()>* done, Clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  runner_ = std::this_thread::get_id();
  bool result = false;
  for (;;) {
    if (done != nullptr) {
      guard.unlock();
      result = (*done)();
      guard.lock();
      if (result) break;
    }
    if (stop_) break;
    Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      task();
      guard.lock();
      continue;
    }
    if (!queue_.empty() && queue_.begin()->first <= now) {
      TimerId id = queue_.begin()->second;
      queue_.erase(queue_.begin());
      Timer& timer = timers_.at(id);
      // A late tick is not made up for: the next one comes a whole period after this one.
      timer.due += timer.period;
      if (timer.due <= now) timer.due = OnGrid(now + timer.period, timer.grid);
      queue_.emplace(timer.due, id);
      std::shared_ptr<Task> tick = timer.tick;  // lives on if the tick stops its own timer
      guard.unlock();
      (*tick)();
      guard.lock();
      continue;
    }
    Clock::time_point wake = deadline;
    if (!queue_.empty() && queue_.begin()->first < wake) wake = queue_.begin()->first;
    changed_.wait_until(guard, wake);
  }
  stop_ = false;
  runner_ = std::thread::id();
  guard.unlock();
  changed_.notify_all();  // callers waiting for a call the loop will not come to
  return result;
}

}  // namespace tavro
