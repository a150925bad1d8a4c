#pragma once

#include <cstdint>

namespace tavro {

// Why a connect to a module failed, as far as the system tells.
enum class ConnectFailure : uint8_t {
  kNone,
  kBadAddress,   // the address does not fit: nothing was tried
  kRefused,      // something answered there, but nothing listens on the port
  kTimedOut,     // nothing answered in time
  kUnreachable,  // no way to that address (network or host unreachable)
  kOther,
};

}  // namespace tavro
