#pragma once

#include <cstddef>
#include <string_view>

#include "link/device_state.h"
#include "link/end_reason.h"

namespace tavro {

// The module's news line by line, as a session hands it to whoever listens (the recorder of its
// settings, the traffic console, the history, the check-up, the bridge, tavroctl): the one road
// of the module's traffic above session/. Registered with Session::AddLineObserver.
//
// Calls come on the session's threads (the owner's, the receiving one, the batch sender), one at
// a time and in the order things happened, with the session's lock held: copy what you need
// into a queue of your own and return at once. Never call back into the session from here.
class ModuleNews {
 public:
  virtual ~ModuleNews() = default;

  // A session with the module at `address` has begun.
  virtual void OnSessionStarted(std::string_view address) { (void)address; }
  // The session has ended; once per session.
  virtual void OnSessionEnded(EndReason reason) { (void)reason; }
  // A whole line went to the module, as sent (CR LF included), PIN and password values masked.
  virtual void OnLineSent(std::string_view line) { (void)line; }
  // One line from the module as it was cut (CR LF included, PIN and password values masked),
  // and the record right after the line was applied.
  virtual void OnLineReceived(std::string_view line, const DeviceState& state) {
    (void)line;
    (void)state;
  }
  // An over-long line without an end was dropped: `length` bytes of it.
  virtual void OnLineDropped(size_t length) { (void)length; }
};

}  // namespace tavro
