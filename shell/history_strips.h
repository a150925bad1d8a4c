#pragma once

#include <array>
#include <cstddef>

#include "history/series.h"

namespace tavro {

// What the History plot draws in each of its strips, shared by the plot and its read-out. The
// lanes strip counts its lanes from the bottom: GPRS, GSM, then the one-digit states; lane k
// spans k to k+1 on the strip's value axis.
class HistoryStrips {
 public:
  static constexpr std::array<Series, 3> kTemperatures = {
      Series::kTemperature1, Series::kTemperature2, Series::kTemperature3};

  struct StateLane {
    Series series;  // the one-digit state it shows
    const char* label;
  };
  // Top to bottom; the GSM and GPRS lanes follow them.
  static constexpr std::array<StateLane, 7> kStateLanes = {{
      {Series::kRelay1, "RELE 1"},
      {Series::kRelay2, "RELE 2"},
      {Series::kInput1, "IN_1"},
      {Series::kInput2, "IN_2"},
      {Series::kCircuit1, "CON_1"},
      {Series::kCircuit2, "CON_2"},
      {Series::kCircuit3, "CON_3"},
  }};
  static constexpr int kLaneCount = 9;  // the states, then GSM and GPRS
  static constexpr int kGsmLane = 1;
  static constexpr int kGprsLane = 0;

  // The strip shown on request.
  static constexpr std::array<Series, 4> kCounters = {
      Series::kCallsReceived, Series::kHtclConnections, Series::kSmsReceived, Series::kSmsSent};

  // The lane of kStateLanes[state_lane].
  static int LaneOf(size_t state_lane);
  // Lane value of a one-digit state and of a GSM/GPRS state, in the lane's own units. The band
  // between the lane's floor and its value is filled: "on" is a full band, "off" a bare floor.
  static double LaneFloor(int lane);
  static double LaneLevel(int lane, double state);
  static double LinkLaneLevel(int lane, LinkLaneState state);
};

}  // namespace tavro
