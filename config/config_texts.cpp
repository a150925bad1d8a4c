/*
 * Builds the English sentences shown before a configuration is written. ConfigFileHeading sets the
 * file beside the connected module, using ModuleText for both so that they read alike, and
 * PlanSummary estimates the work from the number of planned lines.
 */
#include "config/config_texts.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {
// The module reads each line 150 ms after the one before; the read-back takes about a second.
constexpr double kSecondsPerLine = 0.15;
constexpr double kReadBackSeconds = 1.0;
}  // namespace

std::string ModuleText(const ModuleConfig& config) {
  return config.model + ", serial " + config.serial_number + ", firmware " + config.firmware;
}

std::string ConfigFileHeading(const ModuleConfig& file, const std::string& file_name,
                              const ModuleConfig& current) {
  std::string saved = file.saved_at;
  // The "T" goes first, because " UTC" brings in a T of its own that this replacement would blank
  // out.
  std::replace(saved.begin(), saved.end(), 'T', ' ');
  if (size_t z = saved.find('Z'); z != std::string::npos) saved.replace(z, 1, " UTC");
  return "File " + file_name + ", saved " + saved + " from " + ModuleText(file) +
         ".\nThis module: " + ModuleText(current) + ".";
}

std::string PlanSummary(const WritePlan& plan) {
  if (plan.lines.empty()) {
    return "Nothing to write: the module already holds the file's values in the chosen groups.";
  }
  // Rounded up to whole seconds: 12 lines give 12 * 0.15 + 1 = 2.8, shown as 3; a single line
  // gives 1.15, shown as 2.
  int seconds = static_cast<int>(
      std::ceil(static_cast<double>(plan.lines.size()) * kSecondsPerLine + kReadBackSeconds));
  std::string text = plan.lines.size() == 1 ? std::string("1 line to write")
                                            : std::to_string(plan.lines.size()) + " lines to write";
  text += ", about " + std::to_string(seconds) + " s with the read-back.";
  if (plan.reset_needed) text += " Some changes take effect only after a module reset.";
  return text;
}

}  // namespace tavro
