#include "config/config_recorder.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace tavro {

namespace {

// Every reply the parameter request brings, and the GSM/GPRS state (switches and HTCL period)
// that the module reports by itself.
constexpr std::string_view kParameterKeys[] = {"#VER,", "#IP,",   "#MAC,",   "#MSK,",   "#GTW,",
                                               "#PAS,", "#PIN,",  "#PHN,1,", "#PHN,2,", "#PHN,3,",
                                               "#ANP,", "#HOST,", "#I,"};
constexpr uint32_t kAllParameters = (1u << std::size(kParameterKeys)) - 1;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ConfigRecorder::Snapshot ConfigRecorder::Take() const {
  std::lock_guard<std::mutex> guard(lock_);
  return snapshot_;
}

void ConfigRecorder::ClearLocked() {
  snapshot_ = Snapshot{};
  parameters_seen_ = 0;
  table_requested_ = false;
  counters_requested_ = false;
  for (EventSlot& slot : pending_rows_) slot = EventSlot{};
}

void ConfigRecorder::OnSessionStarted(std::string_view) {
  std::lock_guard<std::mutex> guard(lock_);
  ClearLocked();
}

void ConfigRecorder::OnSessionEnded(EndReason) {
  std::lock_guard<std::mutex> guard(lock_);
  ClearLocked();
}

void ConfigRecorder::OnLineSent(std::string_view line) {
  std::lock_guard<std::mutex> guard(lock_);
  if (StartsWith(line, "$NX,PAR\r\n")) {
    parameters_seen_ = 0;
  } else if (StartsWith(line, "$NX,CAT,GET\r\n")) {
    table_requested_ = true;
    counters_requested_ = false;
    for (EventSlot& slot : pending_rows_) slot = EventSlot{};
  } else if (StartsWith(line, "$NX,CAC,GET\r\n") && table_requested_) {
    counters_requested_ = true;
  }
}

void ConfigRecorder::KeepRowLocked(std::string_view line, const DeviceState& state) {
  int number = std::atoi(std::string(line.substr(5, 4)).c_str());
  if (number < 1 || number > 20) return;
  // The record's row is the one the receive thread kept, cut to its field as the page sees it.
  const EventSlot& reported = state.event_slot[number - 1];
  std::memcpy(snapshot_.record.event_slot[number - 1].row_text, reported.row_text,
              sizeof reported.row_text);
  if (table_requested_) {
    std::memcpy(pending_rows_[number - 1].row_text, reported.row_text, sizeof reported.row_text);
  }
}

void ConfigRecorder::OnLineReceived(std::string_view line, const DeviceState& state) {
  std::lock_guard<std::mutex> guard(lock_);
  // The settings as the record has them now; the rows are our own.
  EventSlot rows[20];
  std::memcpy(rows, snapshot_.record.event_slot, sizeof rows);
  snapshot_.record = state;
  std::memcpy(snapshot_.record.event_slot, rows, sizeof rows);

  for (size_t i = 0; i < std::size(kParameterKeys); ++i) {
    if (!StartsWith(line, kParameterKeys[i])) continue;
    bool was_complete = parameters_seen_ == kAllParameters;
    parameters_seen_ |= 1u << i;
    if (!was_complete && parameters_seen_ == kAllParameters) {
      snapshot_.parameters_read = true;
      ++snapshot_.parameter_rounds;
    }
  }

  if (StartsWith(line, "#CUDIR")) {
    for (EventSlot& slot : snapshot_.record.event_slot) slot = EventSlot{};
    for (EventSlot& slot : pending_rows_) slot = EventSlot{};
  } else if (StartsWith(line, "#CAT,")) {
    KeepRowLocked(line, state);
  } else if (StartsWith(line, "#CAC,") && table_requested_ && counters_requested_) {
    std::memcpy(snapshot_.record.event_slot, pending_rows_, sizeof pending_rows_);
    table_requested_ = false;
    counters_requested_ = false;
    snapshot_.table_read = true;
    ++snapshot_.table_rounds;
  }
}

}  // namespace tavro
