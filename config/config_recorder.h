#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "link/device_state.h"
#include "session/module_news.h"

namespace tavro {

// Keeps, for the running session, what the module has reported of its configuration: the
// settings of the device record, and every event row (the record's rows are emptied once the
// page has them). Registered with the link as an observer.
//
// Readings are counted from what arrives only (a line is heard as sent only after it has left,
// when the answer may already be in): a parameter reading is complete once every parameter reply
// has arrived since the last complete one (the parameters count as read with a GSM/GPRS state
// report besides); a table reading is complete when
// counters arrive after the table was announced ("#CUDIR") or a row came, since the module
// answers in order and the program always asks for the counters after the table.
class ConfigRecorder : public ModuleNews {
 public:
  struct Snapshot {
    DeviceState record{};  // settings as reported; rows as "#CAT," texts
    uint64_t parameter_rounds = 0;
    uint64_t table_rounds = 0;
    uint64_t state_reports = 0;  // "#I," replies: the switches and the HTCL period

    bool parameters_read() const { return parameter_rounds > 0 && state_reports > 0; }
    bool table_read() const { return table_rounds > 0; }
  };

  Snapshot Take() const;

  // Waits until a parameter reading, a table reading and a GSM/GPRS state report have come
  // after the counts of `before`, the session ends, or the time is up. True for the first.
  // `fresh_state` false takes any state report as good (the switches were not written).
  bool WaitForReadings(const Snapshot& before, bool fresh_state, std::chrono::milliseconds timeout);

  void OnSessionStarted(std::string_view address) override;
  void OnSessionEnded(EndReason reason) override;
  void OnLineReceived(std::string_view line, const DeviceState& state) override;

 private:
  void ClearLocked();

  mutable std::mutex lock_;
  std::condition_variable changed_;
  Snapshot snapshot_;
  bool session_running_ = false;
  uint32_t parameters_seen_ = 0;  // one bit per parameter reply since the last complete reading
  bool table_arriving_ = false;   // "#CUDIR" or a row since the last complete table reading
};

}  // namespace tavro
