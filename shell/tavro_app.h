#pragma once

#include <memory>

namespace tavro {

class CMainFrame;
struct LaunchOptions;

// Start-up of the program.
class CTavroApp {
 public:
  // Everything that must happen before the application object exists: the engine's flags and
  // the page store's address schemes.
  static void PrepareEngine();

  // Chooses how the view is drawn (see RenderBackend), then creates and shows the main window
  // with the connect page (or, when the command line names a module, connecting to it at once).
  std::unique_ptr<CMainFrame> InitInstance();
  std::unique_ptr<CMainFrame> InitInstance(const LaunchOptions& options);
};

}  // namespace tavro
