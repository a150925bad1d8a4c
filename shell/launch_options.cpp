/*
 * Turns the program's arguments into an address to connect to, a log folder and an outcome that
 * tells the caller whether to run, and tells whether a display is named. Parse returns at the
 * first thing that settles the outcome: a malformed option, help, version, a stray argument, a bad
 * address, and last a log folder that cannot be made. It works on a plain list of strings, so it
 * can run before an application object exists.
 */
#include "shell/launch_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>
#include <string>

#include "link/module_address.h"
#include "link/module_command_line.h"

namespace tavro {

namespace {

// The per-user state folder of the freedesktop base directories: $XDG_STATE_HOME/tavro, or
// ~/.local/state/tavro.
QString StateFolder() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is treated like an unset one, since it would make the folder depend
  // on where the program was started.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.local/state");
  }
  return base + QStringLiteral("/tavro");
}

bool ValidModuleAddress(const QString& address) {
  return ParseModuleAddress(address.toStdString()).has_value();
}

}  // namespace

LaunchOptions::Outcome LaunchOptions::Parse(const QStringList& arguments, LaunchOptions* options,
                                            QString* text) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Tavro sets up and controls the Nx-CL40 GSM/GPRS control module over the local network."));
  QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this help and exit."));
  QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Show the version and exit."));
  QCommandLineOption connect(
      QStringLiteral("connect"),
      QStringLiteral("Connect to the module at ADDR (port 2424 unless PORT is given) at start, "
                     "without the connect page."),
      QStringLiteral("ADDR[:PORT]"));
  QCommandLineOption log_dir(QStringLiteral("log-dir"),
                             QStringLiteral("Write the debug and send logs into DIR."),
                             QStringLiteral("DIR"));
  // The desktop entry starts the program with this: the logs then go to the per-user state
  // folder rather than wherever the desktop happens to start programs.
  QCommandLineOption desktop(QStringLiteral("desktop"));
  desktop.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOptions({help, version, connect, log_dir, desktop});

  // parse() just records an error, where process() would print it and end the program itself; the
  // caller keeps control of output and exit code.
  if (!parser.parse(arguments)) {
    *text = QStringLiteral("tavro: %1\nTry 'tavro --help'.\n").arg(parser.errorText());
    return Outcome::kError;
  }
  // Before an application object exists Qt has no program name for the usage line and leaves a
  // placeholder, which is filled in here.
  if (parser.isSet(help)) {
    *text = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tavro"));
    return Outcome::kHelp;
  }
  if (parser.isSet(version)) {
    *text = QStringLiteral("tavro 1.5\n");
    return Outcome::kVersion;
  }
  if (!parser.positionalArguments().isEmpty()) {
    *text = QStringLiteral("tavro: unexpected argument '%1'\nTry 'tavro --help'.\n")
                .arg(parser.positionalArguments().front());
    return Outcome::kError;
  }
  if (parser.isSet(connect)) {
    // Stored before it is checked, so after kError the options may hold a bad address; go by the
    // outcome first.
    options->connect_address = parser.value(connect);
    if (!ValidModuleAddress(options->connect_address)) {
      *text = QStringLiteral(
                  "tavro: '%1' is no module address (ADDR or ADDR:PORT, PORT 1 to "
                  "65535)\n")
                  .arg(options->connect_address);
      return Outcome::kError;
    }
  }
  // An explicit --log-dir wins over --desktop; with neither, the logs go to the current folder.
  if (parser.isSet(log_dir)) {
    options->log_folder = parser.value(log_dir);
  } else if (parser.isSet(desktop)) {
    options->log_folder = StateFolder();
  } else {
    options->log_folder = QStringLiteral(".");
  }
  // mkpath also makes missing parents and succeeds when the folder is already there.
  if (!QDir().mkpath(options->log_folder)) {
    *text = QStringLiteral("tavro: cannot create the log folder '%1'\n").arg(options->log_folder);
    return Outcome::kError;
  }
  // Made absolute so that a later change of the current folder cannot move the logs: "." started
  // in /tmp becomes /tmp.
  options->log_folder = QDir(options->log_folder).absolutePath();
  return Outcome::kRun;
}

bool DisplayAvailable() {
#ifdef _WIN32
  return true;
#else
  // A variable that is set but empty counts as not set. This tells that a display is named, not
  // that it can be reached.
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

}  // namespace tavro
