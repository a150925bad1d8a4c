/*
 * Resets the record at three depths: whole, event table only, or one tick's marks with the marked
 * row texts.
 */
#include "link/device_state.h"

#include <cstring>

namespace tavro {

void DeviceState::Clear() {
  *this = DeviceState{};
}

void DeviceState::ClearTickMarks() {
  settings_changed = 0;
  alive = 0;
  table_reset = 0;
  for (EventSlot& slot : event_slot) {
    // Must run before the mark is cleared, since the mark selects the rows to empty.
    if (slot.row_changed != 0) std::memset(slot.row_text, 0, sizeof(slot.row_text));
    slot.row_changed = 0;
    slot.counter_changed = 0;
  }
}

// Counters go too; table_reset is left as it was.
void DeviceState::ClearEventTable() {
  for (EventSlot& slot : event_slot) slot = EventSlot{};
}

}  // namespace tavro
