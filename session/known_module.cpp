#include "session/known_module.h"

#include <cstring>

namespace tavro {

void KnownModule::Take(const DeviceState& reading, Clock::time_point now) {
  if (reading.settings_changed != 0) settings_read_at_ = now;
  if (reading.table_reset != 0) {
    // The module emptied its table: the rows known before are gone, whatever follows.
    std::memset(rows_, 0, sizeof(rows_));
    table_read_at_ = now;
  }
  for (int k = 0; k < 20; ++k) {
    const EventSlot& brought = reading.event_slot[k];
    if (brought.row_changed != 0) {
      std::memcpy(rows_[k], brought.row_text, sizeof(rows_[k]));
      table_read_at_ = now;
    }
    if (brought.counter_changed != 0) counters_read_ |= uint32_t{1} << k;
  }
}

DeviceState KnownModule::Whole(const DeviceState& record) const {
  DeviceState whole = record;
  whole.alive = 0;
  whole.settings_changed = settings_read() ? 1 : 0;
  // The page empties its table first and then takes every row known.
  whole.table_reset = table_read() ? 1 : 0;
  for (int k = 0; k < 20; ++k) {
    EventSlot& slot = whole.event_slot[k];
    std::memcpy(slot.row_text, rows_[k], sizeof(slot.row_text));
    slot.row_changed = rows_[k][0] != '\0' ? 1 : 0;
    slot.counter_changed = (counters_read_ >> k) & 1u;
  }
  return whole;
}

}  // namespace tavro
