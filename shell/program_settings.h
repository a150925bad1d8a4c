#pragma once

#include <QSettings>

namespace tavro {

// The program's per-user settings (window placement, docks, remembered addresses), under the key
// the window placement has always used.
inline QSettings ProgramSettings() {
  return QSettings(QStringLiteral("Local AppWizard-Generated Applications"),
                   QStringLiteral("Tavro"));
}

}  // namespace tavro
