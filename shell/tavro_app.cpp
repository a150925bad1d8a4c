#include "shell/tavro_app.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <string>

#include "shell/launch_options.h"
#include "shell/main_frame.h"
#include "shell/page_store.h"
#include "shell/render_backend.h"

namespace tavro {

void CTavroApp::PrepareEngine() {
#ifndef _WIN32
  // Chromium refuses to start its sandbox as root; let a root user start the program at all.
  if (geteuid() == 0) {
    const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = current != nullptr ? current : "";
    if (flags.find("--no-sandbox") == std::string::npos) {
      flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
      setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
  }
#endif
  PageStore::RegisterSchemes();
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
  QCoreApplication::setApplicationName(QStringLiteral("Tavro"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.5"));
}

std::unique_ptr<CMainFrame> CTavroApp::InitInstance() {
  LaunchOptions defaults;
  defaults.log_folder = QStringLiteral(".");
  return InitInstance(defaults);
}

std::unique_ptr<CMainFrame> CTavroApp::InitInstance(const LaunchOptions& options) {
  // Before the first window: the engine and the scene graph read the choice when they start.
  RenderBackend::Apply();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/res/tavro.png")));
  auto frame = std::make_unique<CMainFrame>(options.connect_address);
  frame->SetLogFolder(options.log_folder);
  frame->RestorePlacement();
  frame->show();
  return frame;
}

}  // namespace tavro
