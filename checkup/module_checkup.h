#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/module_config.h"
#include "link/device_state.h"
#include "session/module_news.h"

namespace tavro {

// One thing a check-up found: its kind (a fixed key for scripts and tests), what was seen, and
// what to do about it. UTF-8.
struct CheckupFinding {
  std::string kind;  // "gsm_not_registered", "clock_drift", "missing_sensor", ...
  std::string what;
  std::string todo;
};

// Watches a module's session for a while and tells what looks wrong. It listens to the link as
// an observer (every received line comes with the record right after it was applied), so it sees
// each status report, not only the ones a timer happens to sample; the caller reads the event
// table at the end and asks for the findings.
//
// What counts as wrong:
// - GSM (or GPRS) switched on but never registered in any report;
// - the module's clock more than kClockToleranceSeconds away from the computer's;
// - a temperature sensor that an event reaction watches, missing in every report;
// - a circuit reported broken;
// - an error code other than 0;
// - two switched-on event reactions driving the same output opposite ways on conditions that can
//   hold together (the same input change, temperature ranges that meet, two timers, pings of the
//   same address);
// - a switched-on timer reaction whose period passed within the check while its counter stayed.
//
// Also keeps the last lines either way (as observers get them: secrets masked) for a support
// bundle. Thread-safe: the link's threads report, the caller's thread asks.
class ModuleCheckup : public ModuleNews {
 public:
  using Clock = std::chrono::system_clock;
  static constexpr double kClockToleranceSeconds = 30;
  static constexpr size_t kKeptLines = 2000;

  explicit ModuleCheckup(std::function<Clock::time_point()> now = Clock::now);

  // ModuleNews
  void OnLineSent(std::string_view line) override;
  void OnLineReceived(std::string_view line, const DeviceState& state) override;

  // Counter replies ("#CAC,") received so far: the caller asks for the counters at the start
  // and at the end and waits for the answers.
  uint64_t counter_replies() const;
  // Whether every status group has been reported at least once.
  bool HasStatus() const;

  // What was found, given the event table as read; `config` also names the module in the report.
  std::vector<CheckupFinding> Findings(const ModuleConfig& config) const;

  // The report for people: the module, how long it was watched, and each finding with what to
  // do ("Nothing found." when there is none).
  std::string Report(const ModuleConfig& config) const;

  // The latest record with the event rows as last reported (the link's record empties them once
  // they are shown): what ConfigFromDeviceState reads.
  DeviceState Record() const;

  // The kept lines, oldest first: "2026-12-16T18:00:00.125+00:00 ← #A,…  —  words".
  std::vector<std::string> TrafficLines() const;

 private:
  void Keep(std::string text);

  const std::function<Clock::time_point()> now_;
  mutable std::mutex lock_;
  std::optional<Clock::time_point> first_report_;  // guarded, as all below
  std::optional<Clock::time_point> last_report_;
  uint8_t reported_ = 0;
  bool gsm_enabled_ = false;
  bool gsm_registered_ = false;
  bool gprs_enabled_ = false;
  bool gprs_registered_ = false;
  std::set<uint8_t> error_codes_;
  std::array<bool, 3> circuit_broken_ = {};
  std::array<bool, 3> sensor_seen_ = {};       // a value in at least one report
  std::optional<double> clock_drift_seconds_;  // module minus computer, at the latest "#T,"
  uint64_t counter_replies_ = 0;
  std::array<std::optional<int32_t>, 20> first_counter_ = {};
  std::array<std::optional<int32_t>, 20> last_counter_ = {};
  std::array<std::optional<Clock::time_point>, 20> first_counter_time_ = {};
  std::array<std::optional<Clock::time_point>, 20> last_counter_time_ = {};
  std::deque<std::string> lines_;
  DeviceState record_{};
};

}  // namespace tavro
