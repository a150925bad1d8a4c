/*
 * Keeps each thread in a list beside a shared flag that the thread sets under the lock once its
 * work has returned. Start uses the flags to join ended threads, while JoinAll waits for all those
 * listed when it is called.
 */
#include "link/worker_set.h"

namespace tavro {

namespace {
struct FinishedFlag {
  std::mutex* lock;
  std::shared_ptr<bool> finished;
  ~FinishedFlag() {
    std::lock_guard<std::mutex> guard(*lock);
    *finished = true;
  }
};
}  // namespace

void WorkerSet::Start(std::function<void()> work) {
  std::lock_guard<std::mutex> guard(lock_);
  // Joining under the lock cannot deadlock here: a flag seen as true means that thread has already
  // released the lock.
  JoinFinishedLocked();
  auto finished = std::make_shared<bool>(false);
  workers_.push_back(Worker{std::thread([this, finished, work = std::move(work)] {
                              FinishedFlag flag{&lock_, finished};
                              work();
                            }),
                            finished});
}

void WorkerSet::JoinFinishedLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (*it->finished) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerSet::JoinAll() {
  std::list<Worker> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The list is emptied under the lock but joined outside it, since each ending worker needs the
    // lock to set its flag.
    all.swap(workers_);
  }
  for (auto& worker : all) worker.thread.join();
}

size_t WorkerSet::Running() const {
  std::lock_guard<std::mutex> guard(lock_);
  size_t running = 0;
  for (const auto& worker : workers_) running += *worker.finished ? 0 : 1;
  return running;
}

}  // namespace tavro
