#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

// What the command line asks of a start of the program.
struct LaunchOptions {
  enum class Outcome { kRun, kHelp, kVersion, kError };

  QString connect_address;  // --connect ADDR[:PORT]: connect at once, without the connect page
  QString log_folder;       // where the debug and send logs go (resolved, never empty)

  // Reads the arguments (the program's name first). For kHelp, kVersion and kError, `text` is
  // what to print (to standard output for the first two, to standard error for the last).
  static Outcome Parse(const QStringList& arguments, LaunchOptions* options, QString* text);
};

// True when a window can be shown: a display is named (X11 or Wayland) or Qt is told which
// platform to use.
bool DisplayAvailable();

}  // namespace tavro
