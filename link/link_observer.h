#pragma once

#include <cstddef>
#include <string_view>

#include "link/device_state.h"
#include "link/end_reason.h"

namespace tavro {

// What the core tells about a session while it runs: the traffic both ways and the readings.
// Registered with DeviceLink::AddObserver.
//
// Calls come on the link's threads (window thread, receive thread, batch sender), one at a time
// and in the order things happened, with a lock of the link held: copy what you need into a
// queue of your own and return at once. Never call back into the link from here.
class LinkObserver {
 public:
  virtual ~LinkObserver() = default;

  // A session with the module at `address` has begun.
  virtual void OnSessionStarted(std::string_view address) { (void)address; }
  // The session has ended; once per session.
  virtual void OnSessionEnded(EndReason reason) { (void)reason; }
  // A whole line went to the module, as sent (CR LF included), PIN and password values masked.
  virtual void OnLineSent(std::string_view line) { (void)line; }
  // One line from the module as the splitter cut it (CR LF included, PIN and password values
  // masked), and the record right after the line was applied.
  virtual void OnLineReceived(std::string_view line, const DeviceState& state) {
    (void)line;
    (void)state;
  }
  // The splitter dropped a line that grew too long without ending: `length` bytes of it.
  virtual void OnLineDropped(size_t length) { (void)length; }
};

}  // namespace tavro
