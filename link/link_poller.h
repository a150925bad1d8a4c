#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/poller.h"

namespace tavro {

// The receive side and the connects of many device links on one thread: each link's connection
// is a watch on one poller instead of a receive thread and a connect worker of its own. Headless
// front ends (tavroctl, the MQTT bridge) hold one per loop; the window's link keeps its threads.
//
// Connects are let through a few at a time, so that a fleet starting at once does not open a
// thousand half-made connections together; the rest wait their turn in the order they came.
class LinkPoller {
 public:
  class Ticket;

  explicit LinkPoller(size_t connects_at_once = kConnectsAtOnce);
  LinkPoller(const LinkPoller&) = delete;
  LinkPoller& operator=(const LinkPoller&) = delete;

  platform::Poller& poller() { return poller_; }

  // `start` runs now, on the caller's thread, when fewer connects than the limit are under way;
  // otherwise later, on the thread that ends one (the poller's, as a rule). The connect counts
  // as under way from its start until its ticket is released.
  using Start = std::function<void(const std::shared_ptr<Ticket>&)>;
  std::shared_ptr<Ticket> Admit(Start start);

  size_t ConnectsUnderWay() const;
  size_t ConnectsWaiting() const;

  static constexpr size_t kConnectsAtOnce = 32;

 private:
  friend class Ticket;
  void Release(Ticket& ticket);
  void StartWaiting();
  void RunStart(const std::shared_ptr<Ticket>& ticket);

  const size_t connects_at_once_;
  mutable std::mutex lock_;
  std::deque<std::shared_ptr<Ticket>> waiting_;  // guarded
  size_t under_way_ = 0;                         // guarded
  bool starting_ = false;                        // guarded: some thread is starting what waits
  platform::Poller poller_;
};

// One connect's place in the queue.
class LinkPoller::Ticket {
 public:
  // The connect has ended, or is wanted no more: a start that has not run never will, and one
  // running on another thread has ended when this returns. Idempotent; may be called from the
  // ticket's own start.
  void Release() { poller_.Release(*this); }

 private:
  friend class LinkPoller;
  enum class State { kWaiting, kStarted, kDone };
  Ticket(LinkPoller& poller, Start start) : poller_(poller), start_(std::move(start)) {}

  LinkPoller& poller_;
  Start start_;
  State state_ = State::kWaiting;  // guarded by the poller's lock
  std::recursive_mutex run_lock_;  // held while the start runs
};

}  // namespace tavro
