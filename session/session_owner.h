#pragma once

#include "link/owner_notice.h"

namespace tavro {

// What a session needs of the thread that owns it: its workers' notices handed over there (each
// then given to Session::HandleNotice), and the refresh tick (Session::OnTick every
// Session::kTickPeriod while started). The window, a headless loop and the tests' recording owner
// implement it.
class SessionOwner : public NoticeSink {
 public:
  virtual void StartTicks() = 0;
  virtual void StopTicks() = 0;
};

}  // namespace tavro
