#pragma once

#include <cstdint>
#include <mutex>

#include "link/device_state.h"
#include "link/link_observer.h"

namespace tavro {

// Keeps, for the running session, what the module has reported of its configuration: the
// settings of the device record and every event row, kept (the record's rows are emptied once
// the page has them). Registered with the link as an observer.
//
// The parameters count as read once every parameter reply and a GSM/GPRS state have arrived
// after the last parameter request. The table counts as read once the module has answered a
// counter request sent after a table request: it answers in order, so by then every row of the
// table has come, and the rows that came since the table request are the whole table.
class ConfigRecorder : public LinkObserver {
 public:
  struct Snapshot {
    DeviceState record{};  // settings as reported; rows as "#CAT," texts
    bool parameters_read = false;
    bool table_read = false;
    // Complete readings so far; a read-back waits for both to move on.
    uint32_t parameter_rounds = 0;
    uint32_t table_rounds = 0;
  };

  Snapshot Take() const;

  void OnSessionStarted(std::string_view address) override;
  void OnSessionEnded(EndReason reason) override;
  void OnLineSent(std::string_view line) override;
  void OnLineReceived(std::string_view line, const DeviceState& state) override;

 private:
  void ClearLocked();
  void KeepRowLocked(std::string_view line, const DeviceState& state);

  mutable std::mutex lock_;
  Snapshot snapshot_;
  uint32_t parameters_seen_ = 0;  // one bit per parameter reply since the last request
  bool table_requested_ = false;
  bool counters_requested_ = false;
  EventSlot pending_rows_[20] = {};  // rows since the table request
};

}  // namespace tavro
