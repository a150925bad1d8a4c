/*
 * Listens to the lines exchanged with a module and works out from them what may be wrong with it.
 * Each received line updates a running memory: the latest record, what has been seen at least
 * once, and the first and last value of each event counter. Findings compares that memory with a
 * given configuration, and Report puts the result into text. One mutex guards the memory, so lines
 * can arrive on one thread while another asks for findings. Absence counts as a fault only after
 * enough has been reported to judge it.
 */
#include "checkup/module_checkup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "config/config_diff.h"
#include "config/config_texts.h"
#include "config/config_vocabulary.h"
#include "config/line_words.h"
#include "history/csv_export.h"
#include "link/module_replies.h"
#include "link/reading_words.h"
#include "link/record_text.h"
#include "link/temperature.h"
#include "platform/local_date.h"

namespace tavro {

namespace {

int64_t Milliseconds(ModuleCheckup::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// A civil date and time counted as seconds, for comparing two readings of local time.
std::optional<int64_t> CivilSeconds(int year, int month, int day, int hour, int minute,
                                    int second) {
  using namespace std::chrono;
  // A date that does not exist, such as 30 February, gives no value. No time zone is applied, so
  // the result is only good for subtracting from another one made the same way.
  const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                            std::chrono::day{unsigned(day)}};
  if (!date.ok()) return std::nullopt;
  return (sys_days{date}.time_since_epoch() + hours{hour} + minutes{minute} + seconds{second}) /
         seconds{1};
}

// The module's clock minus the computer's local time at `now`, in seconds.
std::optional<double> ClockDrift(std::string_view clock, ModuleCheckup::Clock::time_point now) {
  const std::time_t seconds = ModuleCheckup::Clock::to_time_t(now);
  std::tm local{};
  if (!platform::LocalTime(seconds, &local)) return std::nullopt;
  // The computer's local time supplies the date for the module's clock text. Both sides are then
  // local readings, so the zone cancels out: 12:00:30 on the module against 12:00:00 here gives
  // 30, and a module that is behind gives a negative number.
  std::optional<std::string> dated = ModuleTimeWithDate(clock, local);
  if (!dated) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (std::sscanf(dated->c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    return std::nullopt;
  }
  std::optional<int64_t> module = CivilSeconds(year, month, day, hour, minute, second);
  std::optional<int64_t> computer =
      CivilSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
  if (!module || !computer) return std::nullopt;
  return static_cast<double>(*module - *computer);
}

// Which way a reaction drives its output: 1 on, 0 off, nothing for one that inverts it.
std::optional<int> Drive(int reaction) {
  switch (reaction) {
    case 0:  // level_0
    case 4:  // pulse_0
      return 0;
    case 1:  // level_1
    case 5:  // pulse_1
      return 1;
  }
  // No value also covers every other reaction code, and Findings leaves such slots out of the
  // conflict check.
  return std::nullopt;
}

// Whether the conditions of two events can hold at the same moment.
bool ConditionsMeet(const EventDefinition& a, const EventDefinition& b) {
  // Events of different kinds are treated as not meeting, even where both could happen at once, so
  // conflicts between them are not reported.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case EventKind::kInputLine:
      // Transition 2 is any change.
      return a.input_line == b.input_line &&
             (a.transition == b.transition || a.transition == 2 || b.transition == 2);
    case EventKind::kTimer:
      return true;
    case EventKind::kTemperature: {
      // Two sensors vary independently, and two conditions of the same direction on one sensor
      // share a range, so both cases can meet.
      if (a.sensor != b.sensor || a.condition == b.condition) return true;
      const EventDefinition& above = a.condition == '>' ? a : b;
      const EventDefinition& below = a.condition == '>' ? b : a;
      // Above 20 and below 30 meet between the two thresholds; above 30 and below 20 have no
      // temperature in common.
      return above.threshold < below.threshold;
    }
    case EventKind::kPing:
      return a.ping_address == b.ping_address;
  }
  return false;
}

std::string SecondsText(double seconds) {
  return std::to_string(static_cast<long long>(std::llround(seconds))) + " s";
}

}  // namespace

ModuleCheckup::ModuleCheckup(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

// The caller must hold lock_. Once there are more than kKeptLines lines, the oldest go first.
void ModuleCheckup::Keep(std::string text) {
  lines_.push_back(std::move(text));
  while (lines_.size() > kKeptLines) lines_.pop_front();
}

void ModuleCheckup::OnLineSent(std::string_view line) {
  const Clock::time_point now = now_();
  // The time and the wording are worked out before the lock is taken, which keeps the locked part
  // short.
  std::string words = SentLineWords(line);
  std::lock_guard<std::mutex> hold(lock_);
  std::string text = FormatIsoTime(Milliseconds(now)) + " → " + Cp1251ToUtf8(std::string(line));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!words.empty()) text += "  —  " + words;
  Keep(std::move(text));
}

void ModuleCheckup::OnLineReceived(std::string_view line, const DeviceState& state) {
  const Clock::time_point now = now_();
  std::string words = ReceivedLineWords(line);
  std::lock_guard<std::mutex> hold(lock_);
  std::string text = FormatIsoTime(Milliseconds(now)) + " ← " + Cp1251ToUtf8(std::string(line));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!words.empty()) text += "  —  " + words;
  Keep(std::move(text));

  // The old record is set aside before it is overwritten, because its row texts may be needed
  // again below.
  DeviceState rows = record_;
  record_ = state;
  const bool table_reset = line.starts_with(module_reply::kTableReset);
  for (size_t i = 0; i < std::size(record_.event_slot); ++i) {
    // A slot without a new row keeps the text seen earlier, since the incoming record may no
    // longer hold it. After a table reset such a slot is emptied instead, so deleted rows do not
    // linger.
    if (state.event_slot[i].row_changed) continue;
    std::memcpy(record_.event_slot[i].row_text,
                table_reset ? EventSlot{}.row_text : rows.event_slot[i].row_text,
                sizeof rows.event_slot[i].row_text);
  }

  const std::optional<StatusReply> status = StatusReplyOf(line);
  if (status) {
    if (!first_report_) first_report_ = now;
    last_report_ = now;
  }
  // A line that is no status reply also lands in the statistics case, where the check on status
  // keeps it from counting as a report.
  switch (status.value_or(StatusReply::kStatistics)) {
    case StatusReply::kTime:
      if (state.reported & DeviceState::kReportedTime) {
        reported_ |= DeviceState::kReportedTime;
        // Each time report replaces the drift, so the findings use the latest one; a clock text
        // that cannot be read clears it.
        clock_drift_seconds_ = ClockDrift(FieldText(state.time_text), now);
      }
      break;
    case StatusReply::kAnalogue:
      reported_ |= DeviceState::kReportedAnalogue;
      // One real reading is enough to mark a sensor as present for good, so a sensor that drops
      // out later is not called missing.
      for (size_t k = 0; k < 3; ++k) sensor_seen_[k] |= !IsNoSensor(state.temperature[k]);
      break;
    case StatusReply::kStates:
      reported_ |= DeviceState::kReportedStates;
      // A single report of 0 marks the circuit as broken, and later good reports do not take that
      // back.
      for (size_t k = 0; k < 3; ++k) circuit_broken_[k] |= state.circuit[k] == 0;
      break;
    case StatusReply::kGsm:
      reported_ |= DeviceState::kReportedGsm;
      gsm_enabled_ |= state.gsm_enabled != 0;
      // Registration counts only while GSM is switched on, and one such report is enough. GPRS
      // below follows the same rule.
      gsm_registered_ |= state.gsm_enabled != 0 && state.gsm_status == 2;
      gprs_enabled_ |= state.gprs_enabled != 0;
      gprs_registered_ |= state.gprs_enabled != 0 && state.gprs_status == 2;
      error_codes_.insert(state.error_code);
      break;
    case StatusReply::kStatistics:
      if (status) reported_ |= DeviceState::kReportedStatistics;
      break;
  }
  if (line.starts_with(module_reply::kCounters)) {
    ++counter_replies_;
    for (size_t i = 0; i < 20; ++i) {
      // Only counters marked as changed are sampled. The first sample stays fixed and the last one
      // moves on, which gives Findings a value and a time at both ends of the watch.
      if (!state.event_slot[i].counter_changed) continue;
      if (!first_counter_[i]) {
        first_counter_[i] = state.event_slot[i].counter;
        first_counter_time_[i] = now;
      }
      last_counter_[i] = state.event_slot[i].counter;
      last_counter_time_[i] = now;
    }
  }
}

uint64_t ModuleCheckup::counter_replies() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counter_replies_;
}

bool ModuleCheckup::HasStatus() const {
  std::lock_guard<std::mutex> hold(lock_);
  // True once every status group has been reported at least once, in any order.
  return (reported_ & DeviceState::kReportedAll) == DeviceState::kReportedAll;
}

std::vector<CheckupFinding> ModuleCheckup::Findings(const ModuleConfig& config) const {
  // Held until the return, so all findings describe the same moment. The method must not be called
  // with lock_ already held, as std::mutex is not recursive.
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<CheckupFinding> found;
  const auto& slots = config.event_slots;

  if (gsm_enabled_ && !gsm_registered_) {
    found.push_back({"gsm_not_registered", "GSM is switched on but never registered.",
                     "Check the SIM card (inserted, PIN, credit), the antenna and the mobile "
                     "network's coverage where the module stands."});
  } else if (gprs_enabled_ && !gprs_registered_) {
    found.push_back({"gprs_not_registered", "GPRS is switched on but never connected.",
                     "Check the access point name (APN) in the GSM/GPRS settings and that the "
                     "SIM card's plan includes mobile data."});
  }
  if (clock_drift_seconds_ && std::fabs(*clock_drift_seconds_) > kClockToleranceSeconds) {
    const double drift = *clock_drift_seconds_;
    found.push_back({"clock_drift",
                     "The module's clock is " + SecondsText(std::fabs(drift)) +
                         (drift > 0 ? " ahead of" : " behind") + " this computer's.",
                     "Set the module's clock (the clock button, or 'tavroctl clock ADDR')."});
  }
  for (size_t k = 0; k < 3; ++k) {
    // Without an analogue report, an unseen sensor only means that nothing has been heard yet.
    if ((reported_ & DeviceState::kReportedAnalogue) == 0 || sensor_seen_[k]) continue;
    std::string watchers;
    for (size_t i = 0; i < slots.size(); ++i) {
      const EventSlotConfig& slot = slots[i];
      if (!slot.defined || !slot.enabled || slot.event.kind != EventKind::kTemperature ||
          slot.event.sensor != int(k + 1)) {
        continue;
      }
      watchers += (watchers.empty() ? "" : ", ") + std::to_string(i + 1);
    }
    // A missing sensor that no enabled event watches is not worth a finding.
    if (watchers.empty()) continue;
    const std::string name = "TMP_" + std::to_string(k + 1);
    // A comma in the list means more than one slot and picks the plural: "event slots 2, 5 watch
    // it" against "event slot 2 watches it".
    found.push_back({"missing_sensor",
                     "Temperature sensor " + name + " is missing, and event slot" +
                         (watchers.find(',') != std::string::npos ? "s " : " ") + watchers +
                         " watch" + (watchers.find(',') != std::string::npos ? "" : "es") + " it.",
                     "Connect the sensor to its input (check its wiring), or switch off the "
                     "event reactions that watch it."});
  }
  for (size_t k = 0; k < 3; ++k) {
    if (!circuit_broken_[k]) continue;
    found.push_back({"broken_circuit",
                     "Circuit CON_" + std::to_string(k + 1) + " is reported broken.",
                     "Check the guarded loop's wiring and its end-of-line resistor."});
  }
  for (uint8_t code : error_codes_) {
    // Code 0 is stored like the others but is not reported as an error.
    if (code == 0) continue;
    found.push_back(
        {"error_code",
         "The module reports error " + std::to_string(code) + ": " + ErrorCodeMeaning(code) + ".",
         code == 6 || code == 3 || code == 7
             ? "Check the SIM card and the SIM PIN in the settings."
             : "Check the settings the error names, then restart the module."});
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    // Starting at i + 1 visits each pair once and does not compare a slot with itself.
    for (size_t j = i + 1; j < slots.size(); ++j) {
      const EventSlotConfig& a = slots[i];
      const EventSlotConfig& b = slots[j];
      if (!a.defined || !a.enabled || !b.defined || !b.enabled) continue;
      if (a.event.output != b.event.output) continue;
      const std::optional<int> drive_a = Drive(a.event.reaction);
      const std::optional<int> drive_b = Drive(b.event.reaction);
      // Only on against off is a conflict. Say slot 1 switches an output on above 20 degrees and
      // slot 2 switches it off below 30 on the same sensor: at 25 both conditions hold, and the
      // pair is reported.
      if (!drive_a || !drive_b || *drive_a == *drive_b) continue;
      if (!ConditionsMeet(a.event, b.event)) continue;
      const std::optional<std::string> output = OutputName(a.event.output);
      found.push_back(
          {"fighting_reactions",
           "Event slots " + std::to_string(i + 1) + " and " + std::to_string(j + 1) + " drive " +
               output.value_or("output " + std::to_string(a.event.output)) +
               " opposite ways when their conditions hold together (" + EventSummary(a.event) +
               "; " + EventSummary(b.event) + ").",
           "Change one of them so that they act on different conditions or outputs, or switch "
           "one off."});
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    const EventSlotConfig& slot = slots[i];
    if (!slot.defined || !slot.enabled || slot.event.kind != EventKind::kTimer) continue;
    // Only the two ends are compared, and a counter that was not sampled is skipped.
    if (!first_counter_[i] || !last_counter_[i] || *first_counter_[i] != *last_counter_[i]) {
      continue;
    }
    // A single sample gives 0 seconds and is skipped below. For a timer of 10 s, a watch shorter
    // than 12 s proves nothing; from 12 s on, an unchanged counter is reported.
    const double watched =
        std::chrono::duration<double>(*last_counter_time_[i] - *first_counter_time_[i]).count();
    // A second of slack either end: the counters are read, not pushed.
    if (watched < slot.event.period + 2) continue;
    found.push_back({"still_counter",
                     "Event slot " + std::to_string(i + 1) + " is a timer of " +
                         std::to_string(slot.event.period) + " s, but its counter stayed at " +
                         std::to_string(*last_counter_[i]) + " for " + SecondsText(watched) + ".",
                     "Check that event reactions are switched on as a whole, and redefine the "
                     "slot if it still does not count."});
  }
  return found;
}

std::string ModuleCheckup::Report(const ModuleConfig& config) const {
  // Called before the lock is taken, because Findings locks the same mutex. A line may arrive
  // between the two locked parts, so the times below can be slightly newer than the findings.
  const std::vector<CheckupFinding> found = Findings(config);
  std::string report = "Check-up of " + ModuleText(config) + "\n";
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (first_report_ && last_report_) {
      report += "Watched for " +
                SecondsText(std::chrono::duration<double>(*last_report_ - *first_report_).count()) +
                ", from " + FormatIsoTime(Milliseconds(*first_report_)) + ".\n";
    }
    if (clock_drift_seconds_) {
      // The sign is kept here: "-30 s" means that the module is behind.
      report += "Clock: " + SecondsText(*clock_drift_seconds_) + " against this computer.\n";
    }
  }
  report += "\n";
  if (found.empty()) return report + "Nothing found.\n";
  report += std::to_string(found.size()) + (found.size() == 1 ? " finding:\n" : " findings:\n");
  for (size_t i = 0; i < found.size(); ++i) {
    report += "\n" + std::to_string(i + 1) + ". " + found[i].what +
              "\n   What to do: " + found[i].todo + "\n";
  }
  return report;
}

DeviceState ModuleCheckup::Record() const {
  // The record is copied out under the lock, so the caller's copy stays as it is when more lines
  // arrive.
  std::lock_guard<std::mutex> hold(lock_);
  return record_;
}

std::vector<std::string> ModuleCheckup::TrafficLines() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Oldest line first, sent and received mixed in the order in which they were kept.
  return {lines_.begin(), lines_.end()};
}

}  // namespace tavro
