/*
 * Builds the sentences of the configuration dialogs from module data and a write plan, turning the
 * std::string fields into QString on the way.
 */
#include "shell/config_texts.h"

#include <cmath>

namespace tavro {

namespace {

// The module reads each line 150 ms after the one before; the read-back takes about a second.
constexpr double kSecondsPerLine = 0.15;
constexpr double kReadBackSeconds = 1.0;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

QString ModuleText(const ModuleConfig& config) {
  return QStringLiteral("%1, serial %2, firmware %3")
      .arg(Q(config.model), Q(config.serial_number), Q(config.firmware));
}

QString ConfigFileHeading(const ModuleConfig& file, const QString& file_name,
                          const ModuleConfig& current) {
  // T has to go first: the " UTC" put in for Z brings a T of its own, which would be lost.
  // T10:20:30Z at the end of a stamp becomes " 10:20:30 UTC".
  QString saved = Q(file.saved_at).replace(QLatin1Char('T'), QLatin1Char(' '));
  saved.replace(QLatin1Char('Z'), QStringLiteral(" UTC"));
  // All four go in with one arg() call, so a %1 inside a file name stays as it is.
  return QStringLiteral("File %1, saved %2 from %3.\nThis module: %4.")
      .arg(file_name, saved, ModuleText(file), ModuleText(current));
}

QString PlanSummary(const WritePlan& plan) {
  if (plan.lines.empty()) {
    return QStringLiteral(
        "Nothing to write: the module already holds the file's values in the "
        "chosen groups.");
  }
  // Rounded up to whole seconds: 12 lines take 12 * 0.15 + 1.0 = 2.8, shown as 3.
  int seconds = static_cast<int>(
      std::ceil(static_cast<double>(plan.lines.size()) * kSecondsPerLine + kReadBackSeconds));
  QString text = plan.lines.size() == 1
                     ? QStringLiteral("1 line to write")
                     : QStringLiteral("%1 lines to write").arg(plan.lines.size());
  text += QStringLiteral(", about %1 s with the read-back.").arg(seconds);
  if (plan.reset_needed) {
    text += QStringLiteral(" Some changes take effect only after a module reset.");
  }
  return text;
}

}  // namespace tavro
