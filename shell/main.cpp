/*
 * Starts the program: reads the arguments, checks for a display, prepares the engine, then makes
 * the application and runs its event loop. Help, version and argument errors are answered before
 * that, so they need no display.
 */
#include <QApplication>
#include <cstdio>

#include "shell/launch_options.h"
#include "shell/main_frame.h"
#include "shell/render_backend.h"
#include "shell/tavro_app.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  tavro::LaunchOptions options;
  QString text;
  switch (tavro::LaunchOptions::Parse(arguments, &options, &text)) {
    case tavro::LaunchOptions::Outcome::kHelp:
    case tavro::LaunchOptions::Outcome::kVersion:
      std::fputs(text.toLocal8Bit().constData(), stdout);
      return 0;
    case tavro::LaunchOptions::Outcome::kError:
      std::fputs(text.toLocal8Bit().constData(), stderr);
      // Exit code 2 marks a failed Parse, 1 a missing display.
      return 2;
    case tavro::LaunchOptions::Outcome::kRun:
      break;
  }
  // Without this check Qt aborts with a plugin error and a core dump.
  if (!tavro::DisplayAvailable()) {
    std::fputs("tavro: no display to open the window on (DISPLAY or WAYLAND_DISPLAY is not set)\n",
               stderr);
    return 1;
  }
  tavro::CTavroApp::PrepareEngine();
  tavro::RenderBackend::ChooseBeforeApplication();
  QApplication application(argc, argv);
  tavro::CTavroApp app;
  // Locals are destroyed in reverse order: frame, then app, then the QApplication they depend on.
  auto frame = app.InitInstance(options);
  return application.exec();
}
