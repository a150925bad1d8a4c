#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tavro {

// The one post-and-wait of every owner of a session: a worker thread hands a task to the owner
// thread through the owner's own way of posting (the window's event queue, a headless loop, a
// test's queue) and waits until it has run there. Release() lets every waiter go without running
// its task, so that a closing owner never waits on a worker that waits on it. The owner's way
// of posting must drop what is still queued once this object is gone.
class OwnerCalls {
 public:
  using Task = std::function<void()>;
  using Post = std::function<void(Task)>;

  explicit OwnerCalls(Post post) : post_(std::move(post)) {}
  ~OwnerCalls() { Release(); }
  OwnerCalls(const OwnerCalls&) = delete;
  OwnerCalls& operator=(const OwnerCalls&) = delete;

  // Any thread but the owner's.
  void CallAndWait(Task task);
  // No task runs after this returns, and every waiter returns.
  void Release();

 private:
  Post post_;
  std::mutex lock_;
  std::condition_variable handled_changed_;
  bool released_ = false;  // guarded
};

}  // namespace tavro
