#pragma once

#include <chrono>
#include <functional>

#include "link/owner_notice.h"

namespace tavro {

// What a session needs of the thread that owns it: its workers' notices handed over there (each
// then given to Session::HandleNotice), the refresh tick (Session::OnTick every
// Session::kTickPeriod while started), and a task run there later. The window, a headless loop,
// the served pages and the tests' recording owner implement it.
class SessionOwner : public NoticeSink {
 public:
  virtual void StartTicks() = 0;
  virtual void StopTicks() = 0;
  // Runs `task` on the owner thread once `delay` has passed: the session's own pauses wait here,
  // never by sleeping on the owner's thread (which may serve a thousand other sessions). A task
  // still waiting when the owner goes away is dropped.
  virtual void PostAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

}  // namespace tavro
