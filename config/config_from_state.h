#pragma once

#include <chrono>
#include <string>

#include "config/module_config.h"
#include "link/device_state.h"

namespace tavro {

// The configuration the module has reported, from a device state record whose event rows hold
// the module's "#CAT," texts (a record kept by ConfigRecorder, whose rows are never emptied).
// Texts are converted from the module's windows-1251. A row the table cannot show counts as a
// free slot. The secrets are taken only when asked for.
ModuleConfig ConfigFromDeviceState(const DeviceState& state, bool include_secrets,
                                   const std::string& saved_at = {});

// A time as a configuration file writes it: UTC, "2024-05-01T12:00:00Z".
std::string ConfigTimeText(std::chrono::system_clock::time_point time);

}  // namespace tavro
