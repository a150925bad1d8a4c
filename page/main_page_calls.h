#pragma once

#include <vector>

#include "link/device_state.h"
#include "page/page_host.h"

namespace tavro {

// The page calls that hand `reading` (the record with the marks of a tick) to the main page:
// 13 every time, more for marked settings, table rows and counters. A group the module has not
// reported yet is left out, so the page keeps showing it as unknown.
std::vector<PageFunctionCall> MainPageCalls(const DeviceState& reading);

// The call that puts the main page under the cover of a lost module, with its way back.
PageFunctionCall LostModuleCover();

}  // namespace tavro
