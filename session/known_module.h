#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "link/device_state.h"

namespace tavro {

// What is known of the module in the running session beyond the record's current values: the
// event-table rows and counters once read, and when the settings and the table were last read.
// The record of the link hands each row over once (its rows are mailboxes the tick empties); this
// keeps them for whoever comes later — a second page on the same session, a tab that joins from
// the fleet page — so that it is shown what a fresh connection would have shown, never a form's
// own defaults. A tick costs a look at its marks, no copy of the record.
class KnownModule {
 public:
  using Clock = std::chrono::steady_clock;

  // A new session: nothing is known.
  void Clear() { *this = KnownModule{}; }
  // One tick's reading, with its marks.
  void Take(const DeviceState& reading, Clock::time_point now = Clock::now());

  // Everything known, with the record's current values (`record`), as a reading that marks each
  // part that has been read, so that the page calls made from it fill a new page as completely as
  // a session's ticks filled the first.
  DeviceState Whole(const DeviceState& record) const;

  bool settings_read() const { return settings_read_at_.has_value(); }
  bool table_read() const { return table_read_at_.has_value(); }
  std::optional<Clock::time_point> settings_read_at() const { return settings_read_at_; }
  std::optional<Clock::time_point> table_read_at() const { return table_read_at_; }

 private:
  char rows_[20][sizeof(EventSlot::row_text)] = {};  // the last row read of each slot, or empty
  uint32_t counters_read_ = 0;                       // bit k: slot k's counter has been reported
  std::optional<Clock::time_point> settings_read_at_;
  std::optional<Clock::time_point> table_read_at_;
};

}  // namespace tavro
