#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "link/device_state.h"

namespace tavro {

// What one module's record looks like on the broker: topic levels below <prefix>/<name>/ and
// their payloads (UTF-8 text). Only the groups the module has reported in its session appear.
//
//   clock                       "2026-03-07 12:01", the module's clock to the minute with the
//                               year it leaves out (a value a minute, not a second, for
//                               recorders); its own text when that is not a clock
//   temperature/1 .. /3         degrees Celsius, one decimal ("23.5"), "n/a" without a sensor
//   voltage                     analogue input in volts, two decimals ("12.80")
//   relay/1, relay/2            ON / OFF
//   input/1, input/2            ON (voltage present) / OFF
//   circuit/1 .. /3             intact / broken
//   gsm/enabled, gprs/enabled   ON / OFF
//   gsm/state, gprs/state       off / setting up / connected (state N for another code)
//   error                       the module's error code, 0 for none
//   counter/dtmf_received, counter/gprs_connections, counter/sms_received, counter/sms_sent
//   firmware, serial            once the module has sent them
struct TopicValue {
  std::string topic;  // below <prefix>/<name>/
  std::string payload;
  bool operator==(const TopicValue&) const = default;
};

// `now` is the computer's local time, for the clock's year.
std::vector<TopicValue> ModuleTopicValues(const DeviceState& state, const std::tm& now);
std::vector<TopicValue> ModuleTopicValues(const DeviceState& state);

}  // namespace tavro
