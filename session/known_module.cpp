#include "session/known_module.h"

#include <cstring>

namespace tavro {

void KnownModule::Take(const DeviceState& reading, Clock::time_point now) {
  EventSlot rows[20];
  std::memcpy(rows, known_.event_slot, sizeof(rows));
  // Values and settings are plain fields the record keeps; rows are handed over once.
  known_ = reading;
  known_.settings_changed = 0;
  known_.alive = 0;
  known_.table_reset = 0;
  if (reading.settings_changed != 0) settings_read_at_ = now;
  if (reading.table_reset != 0) {
    // The module emptied its table: the rows known before are gone, whatever follows.
    for (EventSlot& row : rows) row = EventSlot{};
    table_read_at_ = now;
  }
  for (int k = 0; k < 20; ++k) {
    const EventSlot& brought = reading.event_slot[k];
    EventSlot& kept = rows[k];
    if (brought.row_changed != 0) {
      std::memcpy(kept.row_text, brought.row_text, sizeof(kept.row_text));
      table_read_at_ = now;
    }
    kept.row_changed = 0;
    kept.counter = brought.counter;
    kept.counter_changed = 0;
    if (brought.counter_changed != 0) counters_read_ |= uint32_t{1} << k;
  }
  std::memcpy(known_.event_slot, rows, sizeof(rows));
}

DeviceState KnownModule::Whole() const {
  DeviceState whole = known_;
  whole.settings_changed = settings_read() ? 1 : 0;
  // The page empties its table first and then takes every row known.
  whole.table_reset = table_read() ? 1 : 0;
  for (int k = 0; k < 20; ++k) {
    EventSlot& slot = whole.event_slot[k];
    slot.row_changed = slot.row_text[0] != '\0' ? 1 : 0;
    slot.counter_changed = (counters_read_ >> k) & 1u;
  }
  return whole;
}

}  // namespace tavro
