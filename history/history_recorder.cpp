/*
 * Turns status replies into timed samples and files them under the serial number of the module
 * that sent them. OnLineReceived takes the values from the already updated record and appends them
 * to the current history, or queues them while the session has none. AdoptSerial ends that wait:
 * it picks or creates the history, opens a segment and moves the queue into it. The histories, the
 * queue and the choice of what is shown share lock_.
 */
#include "history/history_recorder.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "link/module_replies.h"
#include "link/record_text.h"
#include "link/temperature.h"
#include "session/traffic_tap.h"

namespace tavro {

namespace {

// The reply's fields up to its CR.
std::string_view Fields(std::string_view line) {
  // Without a CR, find returns npos and the whole line is kept.
  return line.substr(0, line.find('\r'));
}

// "#A," and "#S," change the record only when all four numbers are there; "#B," and "#I,"
// always write their first field.
bool Applied(Reading reading, std::string_view line) {
  if (reading != Reading::kAnalogue && reading != Reading::kCounters) return true;
  const std::string_view fields = Fields(line);
  size_t commas = 0;
  // Skips the three-character prefix, which the line must have, and counts separators:
  // "#A,1,2,3,4" leaves three commas and passes, "#A,1,2,3" leaves two and adds no sample.
  for (char c : fields.substr(3)) commas += c == ',';
  return commas >= 3;
}

double Temperature(float value) {
  // NaN marks a missing sensor; the CSV export leaves such a cell empty.
  return IsNoSensor(value) ? std::nan("") : static_cast<double>(value);
}

std::array<double, kMaxSeriesPerReading> ValuesOf(Reading reading, const DeviceState& state) {
  // Slots a reading does not use stay 0 and are cut off by SeriesCountOf before the append. The
  // store gets the values by position alone, so their order here must match its series.
  std::array<double, kMaxSeriesPerReading> v{};
  switch (reading) {
    case Reading::kAnalogue:
      v = {Temperature(state.temperature[0]), Temperature(state.temperature[1]),
           Temperature(state.temperature[2]), state.adc_voltage};
      break;
    case Reading::kStates:
      v = {static_cast<double>(state.relay[0]),   static_cast<double>(state.relay[1]),
           static_cast<double>(state.input[0]),   static_cast<double>(state.input[1]),
           static_cast<double>(state.circuit[0]), static_cast<double>(state.circuit[1]),
           static_cast<double>(state.circuit[2])};
      break;
    case Reading::kGsm:
      v = {static_cast<double>(state.gsm_enabled), static_cast<double>(state.gprs_enabled),
           static_cast<double>(state.gsm_status), static_cast<double>(state.gprs_status),
           static_cast<double>(state.error_code)};
      break;
    case Reading::kCounters:
      v = {static_cast<double>(state.calls_received), static_cast<double>(state.htcl_connections),
           static_cast<double>(state.sms_received), static_cast<double>(state.sms_sent)};
      break;
  }
  return v;
}

}  // namespace

int64_t HistoryRecorder::SystemClockMs() {
  return TrafficTap::NowMs();
}

HistoryRecorder::HistoryRecorder(Clock clock) : clock_(std::move(clock)) {}

void HistoryRecorder::OnSessionStarted(std::string_view) {
  std::lock_guard<std::mutex> guard(lock_);
  // With no current history, even the same serial number opens a new segment next time. The shown
  // history is left alone, so readers keep the last one until another is adopted for showing.
  writing_ = nullptr;
  writing_serial_.clear();
  waiting_.clear();
}

void HistoryRecorder::OnSessionEnded(EndReason) {
  std::lock_guard<std::mutex> guard(lock_);
  // A session that ended before the module named itself: keep what it reported. The history
  // stays the one written to: a block the receive thread had already read is still parsed after
  // the end, and its replies were received all the same.
  if (writing_ == nullptr && !waiting_.empty()) AdoptSerial("", !any_shown_);
}

void HistoryRecorder::OnLineReceived(std::string_view line, const DeviceState& state) {
  if (line.starts_with(module_reply::kVersion)) {
    const std::string serial = FieldText(state.serial_number);
    // An unnamed reply changes nothing; samples go on waiting or to the history already in use.
    if (serial.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    AdoptSerial(serial, true);
    return;
  }
  const std::optional<Reading> reading = ReadingOfReply(line);
  if (!reading || !Applied(*reading, line)) return;
  const int64_t now = clock_();
  const auto values = ValuesOf(*reading, state);
  std::lock_guard<std::mutex> guard(lock_);
  if (writing_ != nullptr) {
    writing_->Append(*reading, now, std::span(values).first(SeriesCountOf(*reading)));
    ++revision_;
    return;
  }
  waiting_.push_back({*reading, now, values});
  // The 200th waiting sample moves the whole queue to serial number "", and the 201st is appended
  // there directly. If the module names itself later, new samples go to its own history and the
  // earlier ones stay under "".
  if (waiting_.size() >= kMaxWaiting) AdoptSerial("", !any_shown_);
}

void HistoryRecorder::AdoptSerial(const std::string& serial, bool show) {
  // The caller holds lock_. A repeated version reply stops here and does not split the session
  // into segments. The null test matters too, since writing_serial_ is also "" at the start of a
  // session.
  if (writing_ != nullptr && writing_serial_ == serial) return;
  std::unique_ptr<SampleStore>& history = histories_[serial];
  if (!history) history = std::make_unique<SampleStore>();
  history->StartSegment();
  for (const WaitingSample& sample : waiting_) {
    history->Append(sample.reading, sample.time_ms,
                    std::span(sample.values).first(SeriesCountOf(sample.reading)));
  }
  waiting_.clear();
  // The map holds the store by pointer, so this stays valid as other histories are added.
  writing_ = history.get();
  writing_serial_ = serial;
  if (show) {
    shown_serial_ = serial;
    any_shown_ = true;
  }
  ++revision_;
}

void HistoryRecorder::Read(
    const std::function<void(const std::string& serial, const SampleStore& store)>& read) const {
  static const SampleStore kEmpty;
  // The mutex is not recursive: the callback must not call Read, CopyShown or Serials on this
  // recorder, nor keep the store reference after it returns.
  std::lock_guard<std::mutex> guard(lock_);
  auto shown = any_shown_ ? histories_.find(shown_serial_) : histories_.end();
  if (shown == histories_.end()) {
    read(std::string(), kEmpty);
  } else {
    read(shown->first, *shown->second);
  }
}

void HistoryRecorder::CopyShown(std::string* serial, SampleStore* store) const {
  Read([&](const std::string& s, const SampleStore& shown) {
    *serial = s;
    *store = shown;
  });
}

std::vector<std::string> HistoryRecorder::Serials() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> serials;
  for (const auto& [serial, store] : histories_) serials.push_back(serial);
  return serials;
}

}  // namespace tavro
