#pragma once

#include "platform/socket.h"

namespace tavro::platform {

// The user's request that a console program stop (Ctrl+C or a termination request; on Windows
// also Ctrl+Break and closing the console), turned into input on a handle that
// Socket::WaitForInput watches beside the program's own sockets. The handlers only make that
// handle readable; the program stops in its own time.
class StopSignal {
 public:
  // Sets up the handle and the handlers, once per process. False (with the reason on stderr)
  // when that is not possible.
  static bool Install();

  // Readable once a stop has been requested.
  static NativeSocket Handle();
};

}  // namespace tavro::platform
