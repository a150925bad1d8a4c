/*
 * Translates between the module's numeric codes and the names a configuration file uses. Apart
 * from outputs, whose names are built from a number, each kind of code has one table that serves
 * both directions and the list of names for messages, so the three cannot disagree. A code is the
 * position in its table, shifted by one for input lines and sensors, which count from 1. Unknown
 * codes and names give nothing, and the caller decides what that means.
 */
#include "config/config_vocabulary.h"

#include <array>
#include <charconv>

namespace tavro {

namespace {

// The order is part of the meaning: EventKindName and EventKindFromName cast between the
// enumerator's value and the index here, so a new kind must take the place that matches its value.
constexpr std::array<std::string_view, 4> kKindNames = {"input_line", "timer", "temperature",
                                                        "ping"};
constexpr std::array<std::string_view, 5> kLineNames = {"IN_1", "IN_2", "CON_1", "CON_2", "CON_3"};
constexpr std::array<std::string_view, 3> kTransitionNames = {"1->0", "0->1", "any"};
constexpr std::array<std::string_view, 3> kSensorNames = {"TMP_1", "TMP_2", "TMP_3"};
constexpr std::array<std::string_view, 6> kReactionNames = {
    "level_0", "level_1", "inverse_level", "inverse_pulse", "pulse_0", "pulse_1"};
constexpr std::array<std::string_view, 5> kPeriodNames = {"off", "5 min", "10 min", "30 min",
                                                          "60 min"};

// Relay numbers follow the ordinary outputs: relay 1 is 201 and relay 2 is 202. The same constant
// is therefore the highest "out_" number.
constexpr int kRelayBase = 200;

template <size_t N>
std::optional<std::string> NameAt(const std::array<std::string_view, N>& names, int index) {
  // The lower bound matters as much as the upper one: callers that count from 1 subtract first, so
  // code 0 arrives here as -1.
  if (index < 0 || index >= static_cast<int>(N)) return std::nullopt;
  return std::string(names[index]);
}

template <size_t N>
std::optional<int> IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  // The match is exact, including case and spaces: "5 min" is found, "5min" is not.
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

template <size_t N>
std::string Joined(const std::array<std::string_view, N>& names) {
  std::string text;
  for (std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

std::optional<std::string> EventKindName(EventKind kind) {
  return NameAt(kKindNames, static_cast<int>(kind));
}

std::optional<EventKind> EventKindFromName(std::string_view name) {
  std::optional<int> index = IndexOf(kKindNames, name);
  if (!index) return std::nullopt;
  return static_cast<EventKind>(*index);
}

std::optional<std::string> InputLineName(int line) {
  return NameAt(kLineNames, line - 1);
}

std::optional<int> InputLineFromName(std::string_view name) {
  std::optional<int> index = IndexOf(kLineNames, name);
  if (!index) return std::nullopt;
  return *index + 1;
}

std::optional<std::string> TransitionName(int transition) {
  return NameAt(kTransitionNames, transition);
}

std::optional<int> TransitionFromName(std::string_view name) {
  return IndexOf(kTransitionNames, name);
}

std::optional<std::string> SensorName(int sensor) {
  return NameAt(kSensorNames, sensor - 1);
}

std::optional<int> SensorFromName(std::string_view name) {
  std::optional<int> index = IndexOf(kSensorNames, name);
  if (!index) return std::nullopt;
  return *index + 1;
}

std::optional<std::string> OutputName(int output) {
  // Relays are tested apart because their numbers lie above the range of the ordinary outputs; 0,
  // negative numbers and anything from 203 up have no name.
  if (output == kRelayBase + 1 || output == kRelayBase + 2) {
    return "relay_" + std::to_string(output - kRelayBase);
  }
  if (output >= 1 && output <= kRelayBase) return "out_" + std::to_string(output);
  return std::nullopt;
}

std::optional<int> OutputFromName(std::string_view name) {
  // Reads the number behind a prefix, or gives nothing when the prefix or the digits do not fit.
  // The range is left to the two callers below, since it differs between relays and outputs.
  auto number_after = [&name](std::string_view prefix) -> std::optional<int> {
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    // One spelling per output: no sign, no leading zero.
    if (digits.empty() || digits.size() > 3 || digits[0] == '0') return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // At most three characters get here, so the value cannot overflow. The end check refuses
    // "12a", where from_chars stops early. A minus is accepted by from_chars, so "-5" passes as -5
    // and fails the callers' range tests.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  if (std::optional<int> relay = number_after("relay_"); relay && (*relay == 1 || *relay == 2)) {
    return kRelayBase + *relay;
  }
  // "out_201" is refused here although 201 is a valid code: that output has the single name
  // "relay_1".
  if (std::optional<int> out = number_after("out_"); out && *out >= 1 && *out <= kRelayBase) {
    return *out;
  }
  return std::nullopt;
}

std::optional<std::string> ReactionName(int reaction) {
  return NameAt(kReactionNames, reaction);
}

std::optional<int> ReactionFromName(std::string_view name) {
  return IndexOf(kReactionNames, name);
}

bool IsPulseReaction(int reaction) {
  // Tied to the order of kReactionNames, where inverse_pulse, pulse_0 and pulse_1 stand at 3, 4
  // and 5; a name inserted before them would shift this range.
  return reaction >= 3 && reaction <= 5;
}

std::optional<std::string> HtclPeriodName(int index) {
  return NameAt(kPeriodNames, index);
}

std::optional<int> HtclPeriodFromName(std::string_view name) {
  return IndexOf(kPeriodNames, name);
}

std::string InputLineNames() {
  return Joined(kLineNames);
}
std::string TransitionNames() {
  return Joined(kTransitionNames);
}
std::string SensorNames() {
  return Joined(kSensorNames);
}
std::string ReactionNames() {
  return Joined(kReactionNames);
}
std::string HtclPeriodNames() {
  return Joined(kPeriodNames);
}
std::string EventKindNames() {
  return Joined(kKindNames);
}

}  // namespace tavro
