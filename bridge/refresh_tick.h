#pragma once

#include <cstdint>
#include <vector>

#include "link/device_state.h"
#include "link/view_host.h"

namespace tavro {

class DeviceLink;
class ViewHost;

// The refresh tick: every 450 ms of a session it watches the link, sends the session's one
// parameter request, and hands the device state record to the main page. Window thread only.
// It lives as long as the program and keeps its own counts, which start again with each session.
class RefreshTick {
 public:
  RefreshTick(DeviceLink& link, ViewHost& host) : link_(link), host_(host) {}

  void OnTick();

  // The page calls that hand `snapshot` (the record with the marks of this tick) to the main
  // page: 13 every time, more for marked settings, table rows and counters.
  static std::vector<PageFunctionCall> PageCalls(const DeviceState& snapshot);

  // Ticks without a sign of life since the last reply that counted as one.
  unsigned silence_ticks() const { return silence_ticks_; }

  // Ticks tolerated without a reply that counts as a sign of life; the next one ends the link.
  static constexpr unsigned kSilenceLimit = 20;
  // The parameter request goes out on the tick that finds the step here (the 4th of a session).
  static constexpr unsigned kParameterStep = 3;

 private:
  void GiveUp();

  DeviceLink& link_;
  ViewHost& host_;
  uint64_t session_ = 0;
  unsigned silence_ticks_ = 0;
  unsigned parameter_step_ = 0;
};

}  // namespace tavro
