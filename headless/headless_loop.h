#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "session/session_poller.h"

namespace tavro {

// One thread that plays the window thread for any number of module sessions: it runs posted
// tasks one at a time, in order, and repeating timers. The core's rule holds for it as for the
// window: only this thread runs page commands, view messages and refresh ticks, and a worker
// that sends it a message waits until the message has been handled.
//
// The caller runs it on a thread of its own choosing (Run, RunUntil) or starts one for it
// (Start). Tasks and timers may be added from any thread. A task must not block for long: every
// session on the loop waits for it.
class HeadlessLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = uint64_t;
  using Clock = std::chrono::steady_clock;

  HeadlessLoop() = default;
  // Stops the loop and joins its own thread, when it started one.
  ~HeadlessLoop();
  HeadlessLoop(const HeadlessLoop&) = delete;
  HeadlessLoop& operator=(const HeadlessLoop&) = delete;

  // Runs on the calling thread until Stop().
  void Run();
  // Runs on the calling thread until `done` holds (asked after every task and timer, and at the
  // start) or `timeout` has passed, or Stop(). True when `done` held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs on a thread of its own until Stop() or destruction.
  void Start();
  // Any thread: the loop returns after the task in hand; a started thread is joined.
  void Stop();

  // Any thread: runs `task` on the loop thread, after the tasks posted before it.
  void Post(Task task);
  // Any thread: runs `task` on the loop thread and waits for it; on the loop thread itself, or
  // while no thread runs the loop, runs it at once on the caller's thread.
  void Call(const Task& task);

  // Any thread: runs `tick` on the loop thread every `period`, the first time one period from
  // now, until stopped. A tick that comes late is not repeated to catch up.
  //
  // With a `grid` (a divisor of the period), the ticks fall on its lines, up to one grid step
  // after they would otherwise: timers on the same grid come due together, so a loop with a
  // thousand sessions wakes once for a batch of their ticks instead of once for each.
  TimerId StartTimer(std::chrono::milliseconds period, Task tick,
                     std::chrono::milliseconds grid = std::chrono::milliseconds(0));
  // Any thread: no tick of the timer starts after this returns (one may be running on the loop
  // thread when called from elsewhere).
  void StopTimer(TimerId id);

  // The one poller of the sessions on this loop: their connects and receiving share its thread.
  // Made on first use; it lives as long as the loop.
  SessionPoller& session_poller();

  bool InLoopThread() const;
  // Whether some thread runs the loop now.
  bool Running() const;
  size_t Timers() const;

 private:
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::milliseconds grid;
    Clock::time_point due;
    std::shared_ptr<Task> tick;
  };

  // One turn: runs what is due (tasks first, then timers), else waits until `wake_by` at most.
  void Turn(Clock::time_point wake_by, std::unique_lock<std::mutex>& guard);
  bool RunLoop(const std::function<bool()>* done, Clock::time_point deadline);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;                                 // guarded
  std::map<TimerId, Timer> timers_;                        // guarded
  std::set<std::pair<Clock::time_point, TimerId>> queue_;  // guarded; timers by due time
  TimerId next_timer_ = 0;                                 // guarded
  std::thread::id runner_;                                 // guarded; the thread in Run
  bool stop_ = false;                                      // guarded
  std::thread own_thread_;
  std::once_flag poller_made_;
  std::unique_ptr<SessionPoller> session_poller_;
};

}  // namespace tavro
