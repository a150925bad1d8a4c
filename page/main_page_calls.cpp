/*
 * Turns one copy of a module's record into the ordered list of page function calls that bring the
 * main page up to date. Reported groups go out in full whenever their bit is set in `reported`,
 * changed or not; settings, table rows and counters go out only when marked as changed. Every
 * argument travels as text. Nothing is sent here: the list is returned with the calls in the order
 * they were added.
 */
#include "page/main_page_calls.h"

#include <string>
#include <vector>

#include "link/record_text.h"
#include "link/temperature.h"
#include "page/page_functions.h"

namespace tavro {

namespace call_name = page_function;

std::vector<PageFunctionCall> MainPageCalls(const DeviceState& copy) {
  std::vector<PageFunctionCall> calls;
  // Room for the fullest record, so that the vector does not grow: 13 calls for the reported
  // groups, 5 for the settings, 2 for each of the 20 slots and 1 for the table, 13 + 5 + 40 + 1 =
  // 59.
  calls.reserve(59);
  auto call = [&calls](const char* name, std::vector<std::string> args) {
    calls.push_back({name, std::move(args)});
  };
  // A group the module has not reported yet stays unknown on the page ("—"), never zero.
  auto reported = [&copy](uint8_t group) { return (copy.reported & group) != 0; };
  if (reported(DeviceState::kReportedTime))
    call(call_name::kUpdateTime, {FieldText(copy.time_text)});
  if (reported(DeviceState::kReportedAnalogue)) {
    call(call_name::kUpdateTemperatures, {TwoDecimals(CelsiusForRounding(copy.temperature[0], 2)),
                                          TwoDecimals(CelsiusForRounding(copy.temperature[1], 2)),
                                          TwoDecimals(CelsiusForRounding(copy.temperature[2], 2))});
  }
  if (reported(DeviceState::kReportedStates)) {
    call(call_name::kUpdateRelay, {"1", DecimalText(copy.relay[0])});
    call(call_name::kUpdateRelay, {"2", DecimalText(copy.relay[1])});
    call(call_name::kUpdateInput, {"1", DecimalText(copy.input[0])});
    call(call_name::kUpdateInput, {"2", DecimalText(copy.input[1])});
    call(call_name::kUpdateCircuit, {"1", DecimalText(copy.circuit[0])});
    call(call_name::kUpdateCircuit, {"2", DecimalText(copy.circuit[1])});
    call(call_name::kUpdateCircuit, {"3", DecimalText(copy.circuit[2])});
  }
  if (reported(DeviceState::kReportedAnalogue))
    call(call_name::kUpdateAdc, {TwoDecimals(copy.adc_voltage)});
  if (reported(DeviceState::kReportedStatistics)) {
    call(call_name::kUpdateStatistics,
         {DecimalText(copy.sms_received), DecimalText(copy.sms_sent),
          DecimalText(copy.calls_received), DecimalText(copy.htcl_connections)});
  }
  if (reported(DeviceState::kReportedGsm)) {
    call(call_name::kUpdateError, {DecimalText(copy.error_code)});
    call(call_name::kUpdateGsmStatus,
         {DecimalText(copy.gsm_enabled), DecimalText(copy.gprs_enabled),
          DecimalText(copy.gsm_status), DecimalText(copy.gprs_status)});
  }
  // Depends on its own mark, not on `reported`. The two enabled flags are sent here as well as
  // with the GSM status, to a different page function.
  if (copy.settings_changed != 0) {
    call(call_name::kUpdateGsmSettings, {FieldText(copy.sim_pin), FieldText(copy.apn),
                                         FieldText(copy.htcl_host), FieldText(copy.gsm_password)});
    call(call_name::kUpdatePhones,
         {FieldText(copy.phone[0]), FieldText(copy.phone[1]), FieldText(copy.phone[2])});
    call(call_name::kUpdateNetwork, {FieldText(copy.ip_address), FieldText(copy.mac_address),
                                     FieldText(copy.net_mask), FieldText(copy.gateway)});
    call(call_name::kUpdateGsmSwitches,
         {DecimalText(copy.gsm_enabled), DecimalText(copy.gprs_enabled),
          DecimalText(copy.htcl_period)});
    call(call_name::kUpdateFirmware, {FieldText(copy.firmware), FieldText(copy.serial_number)});
  }
  bool any_row = false;
  for (int k = 0; k < 20; ++k) {
    const EventSlot& slot = copy.event_slot[k];
    if (slot.row_changed != 0) {
      call(call_name::kUpdateTableSlot, {FieldText(slot.row_text)});
      any_row = true;
    }
    // The index goes out as 0 to 19, whereas relays, inputs and circuits are numbered from 1. A
    // changed counter does not set `any_row`, so by itself it brings no table redraw.
    if (slot.counter_changed != 0)
      call(call_name::kUpdateCounterSlot, {DecimalText(k), DecimalText(slot.counter)});
  }
  // The page redraws the table once, after it has every row of this tick; also after the module
  // emptied the table, which may bring no row at all when its last slot was deleted.
  if (any_row || copy.table_reset != 0) call(call_name::kUpdateTable, {});
  return calls;
}

// Not among the calls MainPageCalls returns, so it must be asked for separately.
// PageCommandDispatcher makes the same call with the same "1" before it loads the connect page.
PageFunctionCall LostModuleCover() {
  return {call_name::kDisplayBadConnection, {"1"}};
}

}  // namespace tavro
