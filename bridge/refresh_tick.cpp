#include "bridge/refresh_tick.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "link/device_link.h"
#include "link/module_commands.h"
#include "link/page_functions.h"

namespace tavro {

namespace {

namespace call_name = page_function;

constexpr const char* kLinkLostText = "Разрыв соединения с модулем (timer)";

// Written with to_chars, which never looks at the locale: the toolkit switches the C library to
// the user's, where printf would write a decimal comma.
std::string Decimal(long value) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  return std::string(text, end);
}

// Two decimals, rounded, with a point.
std::string TwoDecimals(float value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                              std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return {};
  return std::string(text, result.ptr);
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

void RefreshTick::OnTick() {
  std::optional<TickSnapshot> snapshot = link_.TakeTickSnapshot();
  if (!snapshot) return;
  if (snapshot->session != session_) {
    session_ = snapshot->session;
    silence_ticks_ = 0;
    parameter_step_ = 0;
  }
  if (snapshot->state.alive != 0) silence_ticks_ = 0;
  if (++silence_ticks_ > kSilenceLimit) {
    GiveUp();
    return;
  }
  if (parameter_step_ < kParameterStep) {
    ++parameter_step_;
  } else if (parameter_step_ == kParameterStep) {
    link_.Send(module_command::kParameterRequest);
    parameter_step_ = kParameterStep + 1;
  }
  host_.CallPageFunctions(PageCalls(snapshot->state));
  link_.FlushDebugLog();
}

std::vector<PageFunctionCall> RefreshTick::PageCalls(const DeviceState& copy) {
  std::vector<PageFunctionCall> calls;
  calls.reserve(59);
  auto call = [&calls](const char* name, std::vector<std::string> args) {
    calls.push_back({name, std::move(args)});
  };
  // A group the module has not reported yet stays unknown on the page ("—"), never zero.
  auto reported = [&copy](uint8_t group) { return (copy.reported & group) != 0; };
  if (reported(DeviceState::kReportedTime)) call(call_name::kUpdateTime, {Text(copy.time_text)});
  if (reported(DeviceState::kReportedAnalogue)) {
    call(call_name::kUpdateTemperatures, {TwoDecimals(CelsiusForRounding(copy.temperature[0], 2)),
                                          TwoDecimals(CelsiusForRounding(copy.temperature[1], 2)),
                                          TwoDecimals(CelsiusForRounding(copy.temperature[2], 2))});
  }
  if (reported(DeviceState::kReportedStates)) {
    call(call_name::kUpdateRelay, {"1", Decimal(copy.relay[0])});
    call(call_name::kUpdateRelay, {"2", Decimal(copy.relay[1])});
    call(call_name::kUpdateInput, {"1", Decimal(copy.input[0])});
    call(call_name::kUpdateInput, {"2", Decimal(copy.input[1])});
    call(call_name::kUpdateCircuit, {"1", Decimal(copy.circuit[0])});
    call(call_name::kUpdateCircuit, {"2", Decimal(copy.circuit[1])});
    call(call_name::kUpdateCircuit, {"3", Decimal(copy.circuit[2])});
  }
  if (reported(DeviceState::kReportedAnalogue))
    call(call_name::kUpdateAdc, {TwoDecimals(copy.adc_voltage)});
  if (reported(DeviceState::kReportedStatistics)) {
    call(call_name::kUpdateStatistics,
         {Decimal(copy.sms_received), Decimal(copy.sms_sent), Decimal(copy.calls_received),
          Decimal(copy.htcl_connections)});
  }
  if (reported(DeviceState::kReportedGsm)) {
    call(call_name::kUpdateError, {Decimal(copy.error_code)});
    call(call_name::kUpdateGsmStatus, {Decimal(copy.gsm_enabled), Decimal(copy.gprs_enabled),
                                       Decimal(copy.gsm_status), Decimal(copy.gprs_status)});
  }
  if (copy.settings_changed != 0) {
    call(call_name::kUpdateGsmSettings,
         {Text(copy.sim_pin), Text(copy.apn), Text(copy.htcl_host), Text(copy.gsm_password)});
    call(call_name::kUpdatePhones, {Text(copy.phone[0]), Text(copy.phone[1]), Text(copy.phone[2])});
    call(call_name::kUpdateNetwork,
         {Text(copy.ip_address), Text(copy.mac_address), Text(copy.net_mask), Text(copy.gateway)});
    call(call_name::kUpdateGsmSwitches,
         {Decimal(copy.gsm_enabled), Decimal(copy.gprs_enabled), Decimal(copy.htcl_period)});
    call(call_name::kUpdateFirmware, {Text(copy.firmware), Text(copy.serial_number)});
  }
  bool any_row = false;
  for (int k = 0; k < 20; ++k) {
    const EventSlot& slot = copy.event_slot[k];
    if (slot.row_changed != 0) {
      call(call_name::kUpdateTableSlot, {Text(slot.row_text)});
      any_row = true;
    }
    if (slot.counter_changed != 0)
      call(call_name::kUpdateCounterSlot, {Decimal(k), Decimal(slot.counter)});
  }
  // The page redraws the table once, after it has every row of this tick; also after the module
  // emptied the table, which may bring no row at all when its last slot was deleted.
  if (any_row || copy.table_reset != 0) call(call_name::kUpdateTable, {});
  return calls;
}

void RefreshTick::GiveUp() {
  const std::string caption = Decimal(silence_ticks_);
  link_.End(EndReason::kWatchdog, [&] {
    // The box waits for the user; ticks that come meanwhile find the link down.
    host_.ShowMessageBox(kLinkLostText, caption, BoxIcon::kWarning);
    host_.CallPageFunction(call_name::kDisplayBadConnection, {"1"});
  });
}

}  // namespace tavro
