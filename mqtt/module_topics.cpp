/*
 * Turns a module's record into topic and payload pairs in one pass, keeping nothing between calls.
 * The short overload reads the local time and hands over to the other, which goes through the
 * reported groups in a fixed order. Every call gives the full list; dropping unchanged values is
 * left to the caller, as PublishModule does with its cache.
 */
#include "mqtt/module_topics.h"

#include <charconv>
#include <cmath>

#include "link/cp1251.h"
#include "link/reading_words.h"
#include "link/temperature.h"
#include "platform/local_date.h"

namespace tavro {

namespace {

std::string Fixed(float value, int decimals) {
  char text[32];
  // to_chars ignores the locale, so the decimal separator is a point on every computer.
  auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                              std::chars_format::fixed, decimals);
  std::string shown(text, result.ptr);
  // Looks for any character besides sign, zeros and point: -0.04 at one decimal becomes "-0.0" and
  // loses its sign, -0.06 becomes "-0.1" and keeps it.
  if (shown.starts_with("-") && shown.find_first_not_of("-0.") == std::string::npos) {
    shown.erase(0, 1);  // no "-0.0"
  }
  return shown;
}

std::string OnOff(uint8_t value) {
  return value ? "ON" : "OFF";
}

// Module texts are windows-1251 bytes; what is not printable never reaches a subscriber.
std::string Text(const char* bytes) {
  std::string utf8 = Cp1251ToUtf8(bytes);
  std::string shown;
  // Unsigned matters: bytes of multi-byte UTF-8 characters are 0x80 and up, and as negative chars
  // they would fail the test and be dropped.
  for (unsigned char c : utf8) {
    if (c >= 0x20 && c != 0x7f) shown += static_cast<char>(c);
  }
  return shown;
}

}  // namespace

std::vector<TopicValue> ModuleTopicValues(const DeviceState& state) {
  std::tm now{};
  platform::LocalTime(std::time(nullptr), &now);
  return ModuleTopicValues(state, now);
}

std::vector<TopicValue> ModuleTopicValues(const DeviceState& state, const std::tm& now) {
  std::vector<TopicValue> values;
  auto add = [&](std::string topic, std::string payload) {
    values.push_back({std::move(topic), std::move(payload)});
  };
  // Each group waits for its bit, so fields not yet received do not go out as readings.
  if (state.reported & DeviceState::kReportedTime) {
    std::string clock = Text(state.time_text);
    std::optional<std::string> dated = ModuleTimeWithDate(clock, now);
    add("clock", dated ? dated->substr(0, 16) : clock);  // "yyyy-MM-dd hh:mm"
  }
  if (state.reported & DeviceState::kReportedAnalogue) {
    for (int i = 0; i < 3; ++i) {
      float t = state.temperature[i];
      // Arrays count from 0 and topics from 1: temperature[0] goes to temperature/1, the numbering
      // the discovery documents use.
      add("temperature/" + std::to_string(i + 1), IsNoSensor(t) ? "n/a" : Fixed(t, 1));
    }
    add("voltage", Fixed(state.adc_voltage, 2));
  }
  if (state.reported & DeviceState::kReportedStates) {
    for (int i = 0; i < 2; ++i) add("relay/" + std::to_string(i + 1), OnOff(state.relay[i]));
    for (int i = 0; i < 2; ++i) add("input/" + std::to_string(i + 1), OnOff(state.input[i]));
    for (int i = 0; i < 3; ++i) {
      add("circuit/" + std::to_string(i + 1), CircuitWord(state.circuit[i]));
    }
  }
  if (state.reported & DeviceState::kReportedGsm) {
    add("gsm/enabled", OnOff(state.gsm_enabled));
    add("gprs/enabled", OnOff(state.gprs_enabled));
    add("gsm/state", LinkStageName(state.gsm_status));
    add("gprs/state", LinkStageName(state.gprs_status));
    add("error", std::to_string(state.error_code));
  }
  if (state.reported & DeviceState::kReportedStatistics) {
    for (const CounterName& counter : kCounterNames) {
      add(std::string("counter/") + counter.key, std::to_string(state.*counter.field));
    }
  }
  // These two have no bit; an empty text means not received. PublishModule picks them out by these
  // topic names to make the discovery documents, so a rename here must be made there too.
  if (state.firmware[0]) add("firmware", Text(state.firmware));
  if (state.serial_number[0]) add("serial", Text(state.serial_number));
  return values;
}

}  // namespace tavro
