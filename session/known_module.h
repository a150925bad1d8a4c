#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "link/device_state.h"

namespace tavro {

// What is known of the module in the running session, kept whole: the status it reports, the
// settings, the event table and the counters once they have been read, and when. The record of
// the link hands each of them over once (its rows are mailboxes the tick empties); the model
// keeps them for whoever comes later — a second page on the same session, a tab that joins from
// the fleet page — so that it is shown what a fresh connection would have shown, never a form's
// own defaults.
class KnownModule {
 public:
  using Clock = std::chrono::steady_clock;

  // A new session: nothing is known.
  void Clear() { *this = KnownModule{}; }
  // One tick's reading, with its marks: what it brings replaces what was known.
  void Take(const DeviceState& reading, Clock::time_point now = Clock::now());

  // Everything known, as a reading that marks each part that has been read, so that the page
  // calls made from it fill a new page as completely as a session's ticks filled the first.
  DeviceState Whole() const;

  bool settings_read() const { return settings_read_at_.has_value(); }
  bool table_read() const { return table_read_at_.has_value(); }
  std::optional<Clock::time_point> settings_read_at() const { return settings_read_at_; }
  std::optional<Clock::time_point> table_read_at() const { return table_read_at_; }
  // The status groups reported so far (DeviceState::kReported… bits).
  uint8_t reported() const { return known_.reported; }

 private:
  DeviceState known_;           // rows kept, marks cleared
  uint32_t counters_read_ = 0;  // bit k: slot k's counter has been reported
  std::optional<Clock::time_point> settings_read_at_;
  std::optional<Clock::time_point> table_read_at_;
};

}  // namespace tavro
