#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "link/device_state.h"

namespace tavro::ctl {

// What the module reports, for people (one "label: value" line each) and for programs (one
// JSON document). Texts become UTF-8; the PIN and the module password are never shown, only
// whether they are set ("****").
std::string StatusText(const DeviceState& state);
nlohmann::ordered_json StatusJson(const DeviceState& state);

}  // namespace tavro::ctl
