#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// How the view's scene graph reaches the screen.
//
// Without a usable GPU the engine draws each page frame into an image of its own. Qt then
// shows that image through its scene graph, by default with OpenGL; where OpenGL is itself a
// software rasteriser (llvmpipe on virtual machines and remote desktops), every frame is
// uploaded, rasterised and read back on the CPU, which costs far more than the page did.
// Qt's software backend puts the same image on screen with a plain blit.
class RenderBackend {
 public:
  enum class Choice {
    kUserChosen,  // the user named a backend in the environment: left as it is
    kHardware,    // a GPU drives OpenGL: the default path stays
    kSoftware,    // no usable GPU: Qt's software backend
  };

  // The decision alone. `gl_renderer` is what the OpenGL driver calls itself, or nothing when
  // no OpenGL context could be made at all (no display's OpenGL).
  static Choice Decide(bool user_chose, const std::optional<std::string>& gl_renderer);

  // Whether a GL_RENDERER text names a rasteriser that runs on the CPU.
  static bool IsSoftwareRenderer(std::string_view gl_renderer);

  // Whether QT_QUICK_BACKEND, QMLSCENE_DEVICE or QSG_RHI_BACKEND is set.
  static bool UserChose();

  // Asks the driver, decides and applies. Runs once the application object exists (the engine
  // makes its shared OpenGL context while it is built, so asking costs no second driver) and
  // before the first window or page exists (the engine reads the choice when it starts).
  // The driver's own name is the test, not Chromium's --disable-gpu: that flag only keeps the
  // engine's compositor off the GPU, while a real GPU still draws the scene graph cheaply.
  static Choice Apply();

  static const char* Name(Choice choice);
};

}  // namespace tavro
