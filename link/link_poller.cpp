#include "link/link_poller.h"

#include <algorithm>

namespace tavro {

LinkPoller::LinkPoller(size_t connects_at_once)
    : connects_at_once_(std::max<size_t>(connects_at_once, 1)) {}

std::shared_ptr<LinkPoller::Ticket> LinkPoller::Admit(Start start) {
  std::shared_ptr<Ticket> ticket(new Ticket(*this, std::move(start)));
  {
    std::lock_guard<std::mutex> guard(lock_);
    waiting_.push_back(ticket);
  }
  StartWaiting();
  return ticket;
}

size_t LinkPoller::ConnectsUnderWay() const {
  std::lock_guard<std::mutex> guard(lock_);
  return under_way_;
}

size_t LinkPoller::ConnectsWaiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_.size();
}

void LinkPoller::Release(Ticket& ticket) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (ticket.state_ == Ticket::State::kDone) return;
    if (ticket.state_ == Ticket::State::kStarted) {
      --under_way_;
    } else {
      std::erase_if(waiting_, [&](const std::shared_ptr<Ticket>& t) { return t.get() == &ticket; });
    }
    ticket.state_ = Ticket::State::kDone;
  }
  StartWaiting();
  // A start under way on another thread ends before the caller goes on (it may be about to
  // tear down what the start uses); on the start's own thread the lock is taken again at once.
  std::lock_guard<std::recursive_mutex> run(ticket.run_lock_);
}

// One thread at a time starts what waits, so a start that releases a ticket (a connect that
// failed at once) does not start the next one inside itself, and a long queue never recurses.
void LinkPoller::StartWaiting() {
  for (;;) {
    std::shared_ptr<Ticket> next;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (starting_) return;  // the thread at it sees the room made, as it looks under the lock
      if (waiting_.empty() || under_way_ >= connects_at_once_) return;
      next = waiting_.front();
      waiting_.pop_front();
      next->state_ = Ticket::State::kStarted;
      ++under_way_;
      starting_ = true;
    }
    RunStart(next);
    std::lock_guard<std::mutex> guard(lock_);
    starting_ = false;
  }
}

void LinkPoller::RunStart(const std::shared_ptr<Ticket>& ticket) {
  std::lock_guard<std::recursive_mutex> run(ticket->run_lock_);
  Start start;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (ticket->state_ != Ticket::State::kStarted) return;  // released meanwhile
    start = std::move(ticket->start_);
  }
  if (start) start(ticket);
}

}  // namespace tavro
