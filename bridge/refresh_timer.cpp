/*
 * Refreshes the main page once per tick and watches the link along the way. Under the link's state
 * lock a tick counts silence, sends the parameter request when its step comes, copies the record
 * and takes the change marks. With the lock released, it turns that copy into page calls and hands
 * them over together. When the silence has lasted too long, the tick ends the session instead and
 * tells the user.
 */
#include "bridge/refresh_timer.h"

#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "link/device_link.h"

namespace tavro {

namespace {

constexpr const char* kParameterRequest = "$NX,PAR\r\n";
constexpr const char* kLinkLostText = "Разрыв соединения с модулем (timer)";

// Written with to_chars, which never looks at the locale: the toolkit switches the C library to
// the user's, where printf would write a decimal comma.
std::string Decimal(long value) {
  // The longest 64-bit value takes 20 characters with its sign, so 24 are enough and no error
  // check is needed. to_chars writes no terminator; the end pointer gives the length.
  char text[24];
  auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  return std::string(text, end);
}

// Two decimals, rounded, with a point.
std::string TwoDecimals(float value) {
  // 21.456 becomes "21.46". The largest float has 39 digits before the point, so it still fits
  // with sign and decimals.
  char text[64];
  auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                              std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return {};
  return std::string(text, result.ptr);
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  // A field filled to its last byte has no terminator, so the search stops at N.
  return std::string(field, strnlen(field, N));
}

}  // namespace

void RefreshTimer::OnTimer() {
  DeviceState copy;
  bool settings_taken;
  bool row_taken[20];
  bool counter_taken[20];
  bool table_reset;
  {
    std::unique_lock<std::mutex> guard(link_.state_lock);
    if (link_.link_up == 0) return;

    DeviceState& state = link_.state;
    // With a limit of 20, the 21st tick since the count last stood at zero ends the link, about
    // 9.5 seconds at 450 ms a tick.
    if (++state.silence_ticks > kSilenceLimit) {
      // Cleared before the lock is released, so ticks that fire while the box is open find the
      // link down and return.
      link_.link_up = 0;
      unsigned ticks = state.silence_ticks;
      // The box waits for the user; the lock must not.
      guard.unlock();
      LinkLost(ticks);
      return;
    }

    // Steps 0, 1 and 2 only count up; the fourth tick finds 3, sends, and moves on to 4, where
    // neither branch matches.
    if (state.par_step < kParameterStep) {
      ++state.par_step;
    } else if (state.par_step == kParameterStep) {
      link_.module_socket.Send(kParameterRequest);
      state.par_step = kParameterStep + 1;
    }

    // Copied before the marks and row texts are cleared below, because the page calls are built
    // from the copy. Taking and clearing happen under one lock, so a change that arrives later
    // keeps its mark for the next tick.
    copy = state;
    table_reset = link_.table_reset_pending != 0;
    link_.table_reset_pending = 0;
    settings_taken = state.settings_changed != 0;
    state.settings_changed = 0;
    for (int k = 0; k < 20; ++k) {
      EventSlot& slot = state.event_slot[k];
      row_taken[k] = slot.row_changed != 0;
      if (row_taken[k]) {
        slot.row_changed = 0;
        std::memset(slot.row_text, 0, sizeof(slot.row_text));
      }
      counter_taken[k] = slot.counter_changed != 0;
      slot.counter_changed = 0;
    }
  }

  std::vector<PageFunctionCall> calls;
  // Room for the fullest tick: 13 fixed calls, 5 for settings, 20 rows, 20 counters and one table
  // redraw.
  calls.reserve(59);
  auto call = [&calls](const char* name, std::vector<std::string> args) {
    calls.push_back({name, std::move(args)});
  };
  call("OLE_UpdateTime", {Text(copy.time_text)});
  call("OLE_UpdateTMP", {TwoDecimals(copy.temperature[0]), TwoDecimals(copy.temperature[1]),
                         TwoDecimals(copy.temperature[2])});
  call("OLE_UpdateRele", {"1", Decimal(copy.relay[0])});
  call("OLE_UpdateRele", {"2", Decimal(copy.relay[1])});
  call("OLE_UpdateIN", {"1", Decimal(copy.input[0])});
  call("OLE_UpdateIN", {"2", Decimal(copy.input[1])});
  call("OLE_UpdateCON", {"1", Decimal(copy.circuit[0])});
  call("OLE_UpdateCON", {"2", Decimal(copy.circuit[1])});
  call("OLE_UpdateCON", {"3", Decimal(copy.circuit[2])});
  call("OLE_UpdateADC", {TwoDecimals(copy.adc_voltage)});
  call("OLE_UpdateSTAT", {Decimal(copy.sms_received), Decimal(copy.sms_sent),
                          Decimal(copy.calls_received), Decimal(copy.htcl_connections)});
  call("OLE_UpdateErrorAlarm", {Decimal(copy.error_code)});
  call("OLE_UpdateGG_Status", {Decimal(copy.gsm_enabled), Decimal(copy.gprs_enabled),
                               Decimal(copy.gsm_status), Decimal(copy.gprs_status)});
  if (settings_taken) {
    call("OLE_UpdateGSM_SET",
         {Text(copy.sim_pin), Text(copy.apn), Text(copy.htcl_host), Text(copy.gsm_password)});
    call("OLE_UpdatePHN_SET", {Text(copy.phone[0]), Text(copy.phone[1]), Text(copy.phone[2])});
    call("OLE_UpdateNET",
         {Text(copy.ip_address), Text(copy.mac_address), Text(copy.net_mask), Text(copy.gateway)});
    call("OLE_UpdateGSM_SET2",
         {Decimal(copy.gsm_enabled), Decimal(copy.gprs_enabled), Decimal(copy.htcl_period)});
    call("OLE_UpdateFWSN", {Text(copy.firmware), Text(copy.serial_number)});
  }
  bool any_row = false;
  for (int k = 0; k < 20; ++k) {
    if (row_taken[k]) {
      call("OLE_UpdateCAT_Slot", {Text(copy.event_slot[k].row_text)});
      any_row = true;
    }
    if (counter_taken[k])
      call("OLE_UpdateCAC_Slot", {Decimal(k), Decimal(copy.event_slot[k].counter)});
  }
  // The page redraws the table once, after it has every row of this tick; also after the module
  // emptied the table, which may bring no row at all when its last slot was deleted.
  if (any_row || table_reset) call("UpdateCAT_Table", {});

  link_.host().CallPageFunctions(calls);
  link_.FlushDebugLog();
}

void RefreshTimer::LinkLost(unsigned silence_ticks) {
  ViewHost& host = link_.host();
  host.ShowMessageBox(kLinkLostText, Decimal(silence_ticks), BoxIcon::kWarning);
  host.CallPageFunction("DisplayBadConnection", {"1"});
  // Locked only after both host calls, so no other thread waits for the lock while the box is
  // open.
  std::lock_guard<std::mutex> guard(link_.state_lock);
  link_.module_socket.Close();
}

}  // namespace tavro
