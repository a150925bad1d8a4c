#pragma once

#include <string>

#include "config/module_config.h"
#include "config/write_plan.h"

namespace tavro {

// The texts that tell the user about a configuration file and its write: the window's dialogs
// and tavroctl say the same. UTF-8.

// "Nx-CL40, serial CL40-100482, firmware 2.10".
std::string ModuleText(const ModuleConfig& config);
// "File x.json, saved 2024-05-01 12:00:00 UTC from ....\nThis module: ....".
std::string ConfigFileHeading(const ModuleConfig& file, const std::string& file_name,
                              const ModuleConfig& current);
// "12 lines to write, about 3 s with the read-back." or that there is nothing to write.
std::string PlanSummary(const WritePlan& plan);

}  // namespace tavro
