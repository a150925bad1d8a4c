#pragma once

#include <memory>

namespace tavro {

class CMainFrame;

// Start-up of the program.
class CTavroApp {
 public:
  // Everything that must happen before the application object exists: the engine's flags and
  // the page store's address schemes.
  static void PrepareEngine();

  // Creates and shows the main window with the connect page.
  std::unique_ptr<CMainFrame> InitInstance();
};

}  // namespace tavro
