/*
 * Keeps a snapshot of what the module has reported and counts completed rounds of replies, so that
 * another thread can wait for fresh readings. OnLineReceived updates the record and the counters
 * under the lock, then wakes waiters when a count has gone up. WaitForReadings compares those
 * counters with an earlier snapshot from Take. The start and the end of a session both reset
 * everything.
 */
#include "config/config_recorder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "link/module_replies.h"

namespace tavro {

namespace {

namespace reply = module_reply;

// Every reply the parameter request brings. The switches and the HTCL period come with the
// module's own state reports, counted apart.
const std::string kParameterKeys[] = {
    std::string(reply::kVersion),      std::string(reply::kIp),
    std::string(reply::kMac),          std::string(reply::kMask),
    std::string(reply::kGateway),      std::string(reply::kPassword),
    std::string(reply::kPin),          std::string(reply::kPhone) + "1,",
    std::string(reply::kPhone) + "2,", std::string(reply::kPhone) + "3,",
    std::string(reply::kApn),          std::string(reply::kHtclHost)};
// One bit per key: twelve keys give 0xFFF, the value parameters_seen_ reaches once each has
// arrived.
const uint32_t kAllParameters = (1u << std::size(kParameterKeys)) - 1;

}  // namespace

ConfigRecorder::Snapshot ConfigRecorder::Take() const {
  std::lock_guard<std::mutex> guard(lock_);
  return snapshot_;
}

// Take `before` ahead of sending the request; a round completed earlier than that snapshot is
// already in its counters and does not satisfy the wait.
bool ConfigRecorder::WaitForReadings(const Snapshot& before, bool fresh_state,
                                     std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  auto done = [&] {
    return snapshot_.parameter_rounds > before.parameter_rounds &&
           snapshot_.table_rounds > before.table_rounds &&
           (!fresh_state || snapshot_.state_reports > before.state_reports);
  };
  changed_.wait_for(guard, timeout, [&] { return done() || !session_running_; });
  // Checked again because the wait also ends on a timeout or when the session stops.
  return done() && session_running_;
}

// The caller must hold lock_. Clearing the partial progress too keeps a half-received round from
// being completed by the next session's replies.
void ConfigRecorder::ClearLocked() {
  snapshot_ = Snapshot{};
  parameters_seen_ = 0;
  table_arriving_ = false;
}

void ConfigRecorder::OnSessionStarted(std::string_view) {
  std::lock_guard<std::mutex> guard(lock_);
  ClearLocked();
  session_running_ = true;
}

void ConfigRecorder::OnSessionEnded(EndReason) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ClearLocked();
    session_running_ = false;
  }
  changed_.notify_all();
}

void ConfigRecorder::OnLineReceived(std::string_view line, const DeviceState& state) {
  bool completed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The settings as the record has them now; the rows are our own.
    EventSlot rows[20];
    // Assigning the whole record would overwrite the rows kept here, which change only on a table
    // reset or a row line.
    std::memcpy(rows, snapshot_.record.event_slot, sizeof rows);
    snapshot_.record = state;
    std::memcpy(snapshot_.record.event_slot, rows, sizeof rows);

    for (size_t i = 0; i < std::size(kParameterKeys); ++i) {
      if (!line.starts_with(kParameterKeys[i])) continue;
      // Replies may come in any order, and a repeated one sets the same bit, so it cannot complete
      // a round.
      parameters_seen_ |= 1u << i;
      if (parameters_seen_ == kAllParameters) {
        parameters_seen_ = 0;
        ++snapshot_.parameter_rounds;
        completed = true;
      }
    }

    if (line.starts_with(reply::kGsm)) {
      ++snapshot_.state_reports;
      completed = true;
    }

    if (line.starts_with(reply::kTableReset)) {
      for (EventSlot& slot : snapshot_.record.event_slot) slot = EventSlot{};
      table_arriving_ = true;
    } else if (line.starts_with(reply::kTableRow)) {
      // atoi gives 0 for text that is not a number, which the range check then drops.
      int number = std::atoi(std::string(line.substr(reply::kTableRow.size(), 4)).c_str());
      if (number >= 1 && number <= 20) {
        // The row as the receive thread kept it, cut to its field as the page sees it.
        std::memcpy(snapshot_.record.event_slot[number - 1].row_text,
                    state.event_slot[number - 1].row_text, sizeof(EventSlot::row_text));
        table_arriving_ = true;
      }
    } else if (line.starts_with(reply::kCounters) && table_arriving_) {
      // Counters close a table only after a reset or a row; without one they add no round.
      table_arriving_ = false;
      ++snapshot_.table_rounds;
      completed = true;
    }
  }
  if (completed) changed_.notify_all();
}

}  // namespace tavro
