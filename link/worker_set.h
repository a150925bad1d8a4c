#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tavro {

// The worker threads of the view: the connect workers, receive threads and batch senders.
//
// The window thread never waits for a worker while the program runs (a worker may itself be
// waiting for the window thread); finished workers are joined the next time one starts, and
// the rest at shutdown, after whatever they wait for has been released.
class WorkerSet {
 public:
  WorkerSet() = default;
  ~WorkerSet() { JoinAll(); }
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  void Start(std::function<void()> work);
  void JoinAll();
  size_t Running() const;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> finished;
  };
  void JoinFinishedLocked();

  mutable std::mutex lock_;
  std::list<Worker> workers_;
};

}  // namespace tavro
