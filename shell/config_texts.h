#pragma once

#include <QString>
#include <vector>

#include "config/config_diff.h"
#include "config/module_config.h"
#include "config/write_plan.h"

namespace tavro {

// The texts the configuration dialogs show, made in one place.

// "Nx-CL40, serial CL40-100482, firmware 2.10".
QString ModuleText(const ModuleConfig& config);

// Where a file comes from, beside the module it would be loaded into.
QString ConfigFileHeading(const ModuleConfig& file, const QString& file_name,
                          const ModuleConfig& current);

// "12 lines to write, about 2 s with the read-back", or that there is nothing to write.
QString PlanSummary(const WritePlan& plan);

// The module's answer after a write: "written and confirmed", or what it reports differently.
QString ReadBackText(const std::vector<DiffRow>& differences);

}  // namespace tavro
