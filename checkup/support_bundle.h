#pragma once

#include <string>
#include <vector>

#include "config/module_config.h"
#include "history/sample_store.h"

namespace tavro {

// What a support bundle holds: everything someone else needs to see what the module did, and
// nothing secret.
struct SupportBundleParts {
  std::string report;                    // the check-up's report
  ModuleConfig config;                   // as read; its secrets are left out whatever it holds
  std::vector<std::string> traffic;      // the last lines either way, secrets already masked
  const SampleStore* history = nullptr;  // the readings of the check, or none
};

// The folder inside the archive, and the files in it.
inline constexpr const char* kBundleFolder = "tavro-checkup/";
inline constexpr const char* kBundleReport = "report.txt";
inline constexpr const char* kBundleConfig = "configuration.json";
inline constexpr const char* kBundleTraffic = "traffic.txt";
inline constexpr const char* kBundleHistory = "history.csv";

// The bundle as a tar archive, stamped with `mtime` (seconds since the epoch).
std::string SupportBundle(const SupportBundleParts& parts, int64_t mtime);

}  // namespace tavro
