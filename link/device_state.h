#pragma once

#include <cstdint>
#include <type_traits>

#include "link/temperature.h"

namespace tavro {

// One row of the module's event-reaction table. The row text is a mailbox: the refresh tick
// empties it once the session has handed it on, while the counter stays.
struct EventSlot {
  char row_text[64] = {};  // as sent after "#CAT,", with the reply's CR LF
  uint8_t row_changed = 0;
  int32_t counter = 0;  // always within the signed 16-bit range
  uint8_t counter_changed = 0;
};

// The program's picture of the module. Plain fixed-size data kept by DeviceLink under its lock:
// the receive thread writes reported values and sets marks, the refresh tick takes a copy and
// clears them (DeviceLink::TakeTickSnapshot); anyone else reads through DeviceLink::WithRecord.
// Texts hold the module's own bytes, NUL-terminated, never longer than their array.
struct DeviceState {
  char time_text[37] = {};
  float temperature[3] = {};  // degrees Celsius, or "no sensor" by IsNoSensor
  float adc_voltage = 0;
  uint8_t relay[2] = {};
  uint8_t input[2] = {};
  uint8_t circuit[3] = {};
  uint8_t error_code = 0;
  uint8_t gsm_enabled = 0;
  uint8_t gprs_enabled = 0;
  uint8_t gsm_status = 0;
  uint8_t gprs_status = 0;
  uint8_t htcl_period = 0;
  int32_t sms_received = 0;
  int32_t sms_sent = 0;
  int32_t calls_received = 0;
  int32_t htcl_connections = 0;
  char firmware[8] = {};
  char serial_number[32] = {};
  char ip_address[32] = {};
  char net_mask[32] = {};
  char mac_address[32] = {};
  char gateway[32] = {};
  char gsm_password[8] = {};
  char sim_pin[8] = {};
  char phone[3][32] = {};
  char apn[64] = {};
  char htcl_host[64] = {};

  EventSlot event_slot[20] = {};

  // Marks the refresh tick takes: a settings reply arrived; a reply that counts as a sign of
  // life arrived; the module emptied its event table (whoever shows the table must redraw it
  // even when no row follows, as after deleting the last slot).
  uint8_t settings_changed = 0;
  uint8_t alive = 0;
  uint8_t table_reset = 0;

  // The status groups the module has reported in this session (bits below): until then their
  // values are unknown, not zero.
  uint8_t reported = 0;
  static constexpr uint8_t kReportedTime = 1;         // "#T,"
  static constexpr uint8_t kReportedAnalogue = 2;     // "#A," voltage and temperatures
  static constexpr uint8_t kReportedStates = 4;       // "#B," relays, inputs, circuits
  static constexpr uint8_t kReportedGsm = 8;          // "#I," GSM/GPRS state and error code
  static constexpr uint8_t kReportedStatistics = 16;  // "#S," counters
  static constexpr uint8_t kReportedAll = 31;

  // Everything, including the event table and the marks.
  void Clear();
  // What one refresh tick takes: every mark cleared, and the rows it hands over emptied (a row
  // is a mailbox; its counter stays).
  void ClearTickMarks();
  // All 20 slots: texts, counters and both marks.
  void ClearEventTable();
};

// The record is copied wholesale under the lock and cleared in place; keep it free of anything
// that would make that more than a byte copy.
static_assert(std::is_trivially_copyable_v<DeviceState>);
static_assert(std::is_standard_layout_v<DeviceState>);

}  // namespace tavro
