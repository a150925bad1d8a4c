#pragma once

// What the fuzz targets check beyond the sanitizers: a broken promise aborts, so libFuzzer keeps
// the input as a crash artifact just as it does for a memory fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/device_state.h"

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace tavro::fuzz {

// A text field of the record ends inside its array.
template <size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

// What every reader of the record relies on, whatever the module sent.
inline void CheckRecord(const DeviceState& state) {
  FUZZ_CHECK(Terminated(state.time_text));
  FUZZ_CHECK(Terminated(state.firmware));
  FUZZ_CHECK(Terminated(state.serial_number));
  FUZZ_CHECK(Terminated(state.ip_address));
  FUZZ_CHECK(Terminated(state.net_mask));
  FUZZ_CHECK(Terminated(state.mac_address));
  FUZZ_CHECK(Terminated(state.gateway));
  FUZZ_CHECK(Terminated(state.gsm_password));
  FUZZ_CHECK(Terminated(state.sim_pin));
  for (const auto& phone : state.phone) FUZZ_CHECK(Terminated(phone));
  FUZZ_CHECK(Terminated(state.apn));
  FUZZ_CHECK(Terminated(state.htcl_host));
  // The page draws pictures for 0 and 1 only; any other digit voids its group.
  for (uint8_t v : state.relay) FUZZ_CHECK(v <= 1);
  for (uint8_t v : state.input) FUZZ_CHECK(v <= 1);
  for (uint8_t v : state.circuit) FUZZ_CHECK(v <= 1);
  for (const EventSlot& slot : state.event_slot) {
    FUZZ_CHECK(Terminated(slot.row_text));
    FUZZ_CHECK(slot.counter >= INT16_MIN && slot.counter <= INT16_MAX);
    FUZZ_CHECK(slot.row_changed <= 1 && slot.counter_changed <= 1);
  }
  FUZZ_CHECK(state.settings_changed <= 1);
}

// Records compare as bytes: both sides start zero-filled, padding included.
inline bool SameRecord(const DeviceState& a, const DeviceState& b) {
  return std::memcmp(&a, &b, sizeof(DeviceState)) == 0;
}

inline void ZeroRecord(DeviceState& state) {
  std::memset(&state, 0, sizeof state);
}

}  // namespace tavro::fuzz
