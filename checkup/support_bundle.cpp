#include "checkup/support_bundle.h"

#include <sstream>

#include "checkup/tar_writer.h"
#include "config/config_json.h"
#include "history/csv_export.h"

namespace tavro {

std::string SupportBundle(const SupportBundleParts& parts, int64_t mtime) {
  ModuleConfig config = parts.config;
  // The same rule as a saved configuration file without secrets: the group is not there at all.
  config.secrets.reset();
  std::string traffic;
  for (const std::string& line : parts.traffic) traffic += line + "\n";
  std::ostringstream csv;
  if (parts.history != nullptr) WriteCsv(csv, *parts.history);
  const std::string folder = kBundleFolder;
  return TarArchive({{folder + kBundleReport, parts.report},
                     {folder + kBundleConfig, ConfigToJson(config)},
                     {folder + kBundleTraffic, traffic},
                     {folder + kBundleHistory, csv.str()}},
                    mtime);
}

}  // namespace tavro
