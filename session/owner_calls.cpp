/*
 * Hands a task to another thread and blocks the caller until it has run there or Release() has
 * called off the wait.
 */
#include "session/owner_calls.h"

#include <memory>
#include <utility>

namespace tavro {

void OwnerCalls::CallAndWait(Task task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (released_) return;
  }
  // Shared with the posted task, because a released waiter may return, and its stack go, before
  // that task runs.
  auto handled = std::make_shared<bool>(false);  // guarded by lock_
  post_([this, handled, task = std::move(task)] {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (released_) return;
    }
    task();
    {
      std::lock_guard<std::mutex> guard(lock_);
      *handled = true;
    }
    handled_changed_.notify_all();
  });
  std::unique_lock<std::mutex> guard(lock_);
  handled_changed_.wait(guard, [&] { return *handled || released_; });
}

void OwnerCalls::Release() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
  }
  handled_changed_.notify_all();
}

}  // namespace tavro
