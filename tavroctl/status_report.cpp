/*
 * Turns one DeviceState into a JSON document for programs or labelled lines for people. Both forms
 * read the same fields and share the helpers for the clock, the period, the missing sensor and the
 * counters, so a new field usually needs a line in each. StatusJson keeps numbers, booleans and
 * null and leaves escaping to whoever prints it; StatusText uses words and units and passes each
 * value through TerminalText. The PIN and the module password show only whether they are set.
 */
#include "tavroctl/status_report.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "config/config_vocabulary.h"
#include "link/cp1251.h"
#include "link/reading_words.h"
#include "link/record_text.h"
#include "link/temperature.h"
#include "tavroctl/terminal_text.h"

namespace tavro::ctl {

namespace {

// Looks only at the first character: an empty field gives "", anything else four stars, so not
// even the length of the secret shows.
template <size_t N>
std::string Masked(const char (&field)[N]) {
  return field[0] == '\0' ? std::string() : std::string("****");
}

// Widening a float to double brings out its binary error: 21.37f is slightly off 21.37. Times 100
// it rounds to 2137, and divided again it gives the double that prints as 21.37.
double Rounded(float value) {
  return std::round(static_cast<double>(value) * 100.0) / 100.0;
}

// "no sensor" is null for programs and "n/a" for people, never the module's -273.
nlohmann::ordered_json CelsiusJson(float celsius) {
  // A default-constructed json value is null.
  return IsNoSensor(celsius) ? nlohmann::ordered_json() : nlohmann::ordered_json(Rounded(celsius));
}

std::string CelsiusText(float celsius) {
  return IsNoSensor(celsius) ? std::string("n/a") : TwoDecimals(celsius);
}

const char* OnOff(uint8_t value) {
  return value != 0 ? "on" : "off";
}

// The module's clock with the year it leaves out; its own text when it is not a clock.
std::string TimeText(const DeviceState& s) {
  std::string clock = FieldUtf8(s.time_text);
  return ModuleTimeWithDateNow(clock).value_or(clock);
}

std::string PeriodName(uint8_t index) {
  // An index without a name is shown as its number, so an unknown setting still appears in the
  // report.
  return HtclPeriodName(index).value_or(std::to_string(index));
}

}  // namespace

nlohmann::ordered_json StatusJson(const DeviceState& s) {
  using Json = nlohmann::ordered_json;
  // ordered_json keeps the order of insertion, so the order of the statements below is the order
  // of the printed document.
  Json json;
  json["time"] = TimeText(s);
  json["temperatures"] = {CelsiusJson(s.temperature[0]), CelsiusJson(s.temperature[1]),
                          CelsiusJson(s.temperature[2])};
  json["analogue_voltage"] = Rounded(s.adc_voltage);
  // Switch-like values are booleans alike (true: on); a circuit is a word, as on the broker.
  json["relays"] = {s.relay[0] != 0, s.relay[1] != 0};
  json["inputs"] = {s.input[0] != 0, s.input[1] != 0};
  json["circuits"] = {CircuitWord(s.circuit[0]), CircuitWord(s.circuit[1]),
                      CircuitWord(s.circuit[2])};
  json["error_code"] = s.error_code;
  // nlohmann::json reads a braced list as an object when each element is a pair that starts with a
  // string, as here; lists such as the relays above become arrays.
  json["gsm"] = {{"enabled", s.gsm_enabled != 0}, {"state", LinkStageName(s.gsm_status)}};
  json["gprs"] = {{"enabled", s.gprs_enabled != 0}, {"state", LinkStageName(s.gprs_status)}};
  Json counters = Json::object();
  // `field` is a pointer to a member of DeviceState. StatusText walks the same table with `label`
  // in place of `key`, so an entry added there shows up in both forms.
  for (const CounterName& counter : kCounterNames) counters[counter.key] = s.*counter.field;
  json["counters"] = counters;
  json["firmware"] = FieldUtf8(s.firmware);
  json["serial_number"] = FieldUtf8(s.serial_number);
  json["network"] = {{"ip_address", FieldUtf8(s.ip_address)},
                     {"mac_address", MacAddressText(FieldUtf8(s.mac_address))},
                     {"net_mask", FieldUtf8(s.net_mask)},
                     {"gateway", FieldUtf8(s.gateway)}};
  json["phones"] = {FieldUtf8(s.phone[0]), FieldUtf8(s.phone[1]), FieldUtf8(s.phone[2])};
  json["apn"] = FieldUtf8(s.apn);
  json["htcl"] = {{"host", FieldUtf8(s.htcl_host)}, {"period", PeriodName(s.htcl_period)}};
  json["sim_pin"] = Masked(s.sim_pin);
  json["module_password"] = Masked(s.gsm_password);
  return json;
}

std::string StatusText(const DeviceState& s) {
  std::string text;
  auto line = [&text](const char* label, const std::string& value) {
    std::string padded = std::string(label) + ":";
    // Values start in column 20, and a longer label still gets one space: "Relays:" has 7
    // characters and is filled up to 20, while one of 25 would become 26.
    padded.resize(std::max<size_t>(padded.size() + 1, 20), ' ');
    // The value may be text from the module, so it goes through TerminalText; the labels are this
    // program's own.
    text += padded + TerminalText(value) + "\n";
  };
  auto three = [](const std::string& a, const std::string& b, const std::string& c) {
    return a + "  " + b + "  " + c;
  };
  line("Module time", TimeText(s));
  line("Temperatures", three(CelsiusText(s.temperature[0]), CelsiusText(s.temperature[1]),
                             CelsiusText(s.temperature[2])) +
                           " °C");
  line("Analogue voltage", TwoDecimals(s.adc_voltage) + " V");
  line("Relays", std::string("1 ") + OnOff(s.relay[0]) + "  2 " + OnOff(s.relay[1]));
  line("Inputs", std::string("1 ") + InputWord(s.input[0]) + "  2 " + InputWord(s.input[1]));
  line("Circuits", std::string("1 ") + CircuitWord(s.circuit[0]) + "  2 " +
                       CircuitWord(s.circuit[1]) + "  3 " + CircuitWord(s.circuit[2]));
  line("Error code", std::to_string(s.error_code));
  line("GSM",
       std::string(s.gsm_enabled ? "enabled" : "disabled") + ", " + LinkStageName(s.gsm_status));
  line("GPRS",
       std::string(s.gprs_enabled ? "enabled" : "disabled") + ", " + LinkStageName(s.gprs_status));
  for (const CounterName& counter : kCounterNames) {
    line(counter.label, std::to_string(s.*counter.field));
  }
  line("Firmware", FieldUtf8(s.firmware));
  line("Serial number", FieldUtf8(s.serial_number));
  line("IP address", FieldUtf8(s.ip_address));
  line("MAC address", MacAddressText(FieldUtf8(s.mac_address)));
  line("Network mask", FieldUtf8(s.net_mask));
  line("Gateway", FieldUtf8(s.gateway));
  // Phones are numbered from 1 for people, so phone[0] is "Phone 1".
  for (int i = 0; i < 3; ++i) {
    std::string label = "Phone " + std::to_string(i + 1);
    line(label.c_str(), FieldUtf8(s.phone[i]));
  }
  line("APN", FieldUtf8(s.apn));
  line("HTCL host", FieldUtf8(s.htcl_host));
  line("HTCL period", PeriodName(s.htcl_period));
  // People read "(not set)" where the JSON form has an empty string.
  line("SIM PIN", s.sim_pin[0] ? "****" : "(not set)");
  line("Module password", s.gsm_password[0] ? "****" : "(not set)");
  return text;
}

}  // namespace tavro::ctl
