#pragma once

namespace tavro {

class DeviceLink;

// The refresh tick: every 450 ms of a session it watches the link, sends the session's one
// parameter request, and hands the device state record to the main page.
//
// Window thread only. It keeps nothing between ticks: everything it counts lives in the record,
// so a fresh object per tick behaves the same as a long-lived one.
class RefreshTimer {
 public:
  explicit RefreshTimer(DeviceLink& link) : link_(link) {}

  void OnTimer();

  // Ticks tolerated without a reply that counts as a sign of life; the next one ends the link.
  static constexpr unsigned kSilenceLimit = 20;
  // The parameter request goes out on the tick that finds the step here (the 4th of a session).
  static constexpr unsigned kParameterStep = 3;

 private:
  void LinkLost(unsigned silence_ticks);

  DeviceLink& link_;
};

}  // namespace tavro
