// The one post-and-wait of every session owner: a worker's task runs on the owner thread, in
// order, and a closing owner lets every waiting worker go.

#include "session/owner_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {
namespace {

// The test's thread plays the owner: posted tasks wait in a queue until it runs them.
class OwnerQueue {
 public:
  void Post(OwnerCalls::Task task) {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  // Runs what is queued; false when nothing was.
  bool RunQueued() {
    std::deque<OwnerCalls::Task> tasks;
    {
      std::lock_guard<std::mutex> guard(lock_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    return !tasks.empty();
  }
  size_t Queued() {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_.size();
  }

 private:
  std::mutex lock_;
  std::deque<OwnerCalls::Task> tasks_;
};

bool WaitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(OwnerCalls, AWorkersTaskRunsOnTheOwnerThreadAndTheWorkerWaitsForIt) {
  OwnerQueue owner;
  OwnerCalls calls([&](OwnerCalls::Task task) { owner.Post(std::move(task)); });
  const std::thread::id owner_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    calls.CallAndWait([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return owner.Queued() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);  // still waiting: the owner has not run the task yet
  owner.RunQueued();
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ran_on, owner_thread);
}

TEST(OwnerCalls, TasksOfOneWorkerRunInTheOrderPosted) {
  OwnerQueue owner;
  OwnerCalls calls([&](OwnerCalls::Task task) { owner.Post(std::move(task)); });
  std::vector<int> order;  // written on the owner thread only
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) calls.CallAndWait([&, i] { order.push_back(i); });
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] {
    owner.RunQueued();
    return done.load();
  }));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(OwnerCalls, ReleaseLetsEveryWaiterGoAndNoTaskRunsAfterIt) {
  OwnerQueue owner;
  OwnerCalls calls([&](OwnerCalls::Task task) { owner.Post(std::move(task)); });
  std::atomic<int> ran{0};
  std::atomic<int> returned{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      calls.CallAndWait([&] { ++ran; });
      ++returned;
    });
  }
  ASSERT_TRUE(WaitFor([&] { return owner.Queued() == 3; }));
  calls.Release();  // the owner is closing: it will never run what waits
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(returned, 3);
  owner.RunQueued();  // tasks still queued at the owner do nothing once released
  EXPECT_EQ(ran, 0);
  // A call after the release neither posts nor waits.
  calls.CallAndWait([&] { ++ran; });
  EXPECT_EQ(owner.Queued(), 0u);
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace tavro
