#include "link/device_state.h"

namespace tavro {

void DeviceState::Clear() {
  *this = DeviceState{};
}

void DeviceState::ClearEventTable() {
  for (EventSlot& slot : event_slot) slot = EventSlot{};
}

}  // namespace tavro
