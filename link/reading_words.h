#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "link/device_state.h"

namespace tavro {

// The words and standard forms in which the program's own outputs (tavroctl, the MQTT bridge,
// the history's CSV) show what the module reports in codes. What the module is sent never
// goes through here.

// A GSM or GPRS state by name: "off", "setting up", "connected"; "state N" for a code the
// module does not document.
std::string LinkStageName(uint8_t code);

// The module's error code in words: "none" for 0, the fault for 1 to 8 ("no SIM card"), and
// "unknown error N" for any other.
std::string ErrorCodeMeaning(uint8_t code);

// An input line: "on" while a voltage is present.
inline const char* InputWord(uint8_t value) {
  return value != 0 ? "on" : "off";
}

// A guarded circuit: "intact" or "broken".
inline const char* CircuitWord(uint8_t value) {
  return value != 0 ? "intact" : "broken";
}

// The module's MAC address ("0.4.163.17.34.51", six decimal bytes) as people write one:
// "00:04:A3:11:22:33". Anything else is returned as it is.
std::string MacAddressText(std::string_view dotted);

// The module's clock ("03.07 00:01:45", month and day without a year) with its full date,
// "2026-03-07 00:01:45": the year is the one of `now` (the computer's local time) that puts the
// date nearest to it, so the clock reads right across New Year. Nothing for a text that is not
// such a clock.
std::optional<std::string> ModuleTimeWithDate(std::string_view clock, const std::tm& now);

// The same read against the computer's clock at this moment.
std::optional<std::string> ModuleTimeWithDateNow(std::string_view clock);

// The four counters the "#S," reply carries, in its order, with one name each for every output:
// `key` for JSON, topics and CSV columns, `label` for people. The names follow the main page's
// ("DTMF принято", "GPRS соединения", "SMS принято", "SMS отправлено").
struct CounterName {
  const char* key;
  const char* label;
  int32_t DeviceState::*field;
};
inline constexpr std::array<CounterName, 4> kCounterNames = {{
    {"dtmf_received", "DTMF received", &DeviceState::calls_received},
    {"gprs_connections", "GPRS connections", &DeviceState::htcl_connections},
    {"sms_received", "SMS received", &DeviceState::sms_received},
    {"sms_sent", "SMS sent", &DeviceState::sms_sent},
}};

}  // namespace tavro
