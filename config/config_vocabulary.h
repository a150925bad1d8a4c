#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/module_config.h"

namespace tavro {

// The names a configuration file uses for the module's numeric codes, and back. A name reads
// as what the pages show ("IN_1", "TMP_2", "relay_1"), so that a file explains itself.
// Each To... function returns nothing for a code or name it does not know.

std::optional<std::string> EventKindName(EventKind kind);
std::optional<EventKind> EventKindFromName(std::string_view name);

// 1, 2: "IN_1", "IN_2"; 3..5: "CON_1".."CON_3".
std::optional<std::string> InputLineName(int line);
std::optional<int> InputLineFromName(std::string_view name);

// 0: "1->0", 1: "0->1", 2: "any".
std::optional<std::string> TransitionName(int transition);
std::optional<int> TransitionFromName(std::string_view name);

// 1..3: "TMP_1".."TMP_3".
std::optional<std::string> SensorName(int sensor);
std::optional<int> SensorFromName(std::string_view name);

// 201, 202: "relay_1", "relay_2"; 1..200: "out_1".."out_200".
std::optional<std::string> OutputName(int output);
std::optional<int> OutputFromName(std::string_view name);

// 0..5: "level_0", "level_1", "inverse_level", "inverse_pulse", "pulse_0", "pulse_1".
std::optional<std::string> ReactionName(int reaction);
std::optional<int> ReactionFromName(std::string_view name);
// The reactions that give a one-second pulse.
bool IsPulseReaction(int reaction);

// 0..4: "off", "5 min", "10 min", "30 min", "60 min", as the settings form lists them.
std::optional<std::string> HtclPeriodName(int index);
std::optional<int> HtclPeriodFromName(std::string_view name);

// Lists of the names, for messages: "IN_1, IN_2, CON_1, CON_2, CON_3".
std::string InputLineNames();
std::string TransitionNames();
std::string SensorNames();
std::string ReactionNames();
std::string HtclPeriodNames();
std::string EventKindNames();

}  // namespace tavro
