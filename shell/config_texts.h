#pragma once

#include <QString>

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

}  // namespace tavro
