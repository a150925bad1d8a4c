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

  // Decides before the application object exists, where the display allows (X11 on Linux): a
  // short-lived forked copy of the process asks the driver and says its name. Without a usable
  // GPU the scene graph is the software one and this process never loads an OpenGL driver: the
  // engine makes a shared OpenGL context while the application object is built, and on a CPU
  // rasteriser that context alone keeps ~50 MB of driver code resident that nothing here draws
  // with. A GPU, or a user's own choice, leaves everything as it was. Returns whether it decided;
  // if not, Apply() asks in this process.
  static bool ChooseBeforeApplication();

  // Applies the choice once the application object exists and before the first window or page
  // (the engine reads it when it starts). Without an earlier choice it asks the driver in this
  // process (the engine's shared context is there already, so asking costs no second driver).
  // The driver's own name is the test, not Chromium's --disable-gpu: that flag only keeps the
  // engine's compositor off the GPU, while a real GPU still draws the scene graph cheaply.
  static Choice Apply();

  static const char* Name(Choice choice);
};

}  // namespace tavro
