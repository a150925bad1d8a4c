/*
 * Turns lane numbers and states into heights on the lanes strip's value axis, each measured up
 * from its lane's floor.
 */
#include "shell/history_strips.h"

#include <algorithm>
#include <cmath>

namespace tavro {

int HistoryStrips::LaneOf(size_t state_lane) {
  // Entry 0 lands on lane 8 and entry 6 on lane 2, just above GSM.
  return kLaneCount - 1 - static_cast<int>(state_lane);
}

double HistoryStrips::LaneFloor(int lane) {
  return lane + 0.1;
}

double HistoryStrips::LaneLevel(int lane, double state) {
  return LaneFloor(lane) + 0.75 * std::clamp(state, 0.0, 1.0);
}

double HistoryStrips::LinkLaneLevel(int lane, LinkLaneState state) {
  if (state == LinkLaneState::kUnknown) return std::nan("");
  return LaneFloor(lane) + 0.25 * static_cast<int>(state);
}

}  // namespace tavro
