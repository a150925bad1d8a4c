// The program on an X display whose only OpenGL is a CPU rasteriser (Xvfb): it draws with the
// software scene graph and keeps every OpenGL driver out of its process, while its window and
// the engine still come up.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/private_display.h"
#include "fixture/child_process.h"
#include "fixture/whole_file.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool MapsAny(const std::string& maps, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (maps.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(RenderBackendE2E, WithoutAGpuTheProgramLoadsNoOpenGlDriverAndStillStartsItsEngine) {
  if (!PrivateDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  const char* program = std::getenv("TAVRO");
  ASSERT_NE(program, nullptr);
  PrivateDisplay display;
  ASSERT_TRUE(display.Start());
  fs::path home = fs::temp_directory_path() /
                  ("tavro-render-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(home);

  ChildProcess tavro;
  // The display's own platform (not the tests' offscreen one) and a settings folder of its own;
  // the program opens on its connect page and connects to nothing.
  ASSERT_TRUE(tavro.Start(
      "/usr/bin/env", {"-u", "QT_QPA_PLATFORM", "-u", "QT_QUICK_BACKEND", "-u", "QSG_RHI_BACKEND",
                       "-u", "QMLSCENE_DEVICE", "DISPLAY=" + display.name(),
                       "XDG_CONFIG_HOME=" + home.string(), program}));
  const std::string proc = "/proc/" + std::to_string(tavro.Pid());

  // The engine's helper processes start once the window shows its first page.
  bool helpers = false;
  for (int i = 0; i < 300 && !helpers; ++i) {
    std::this_thread::sleep_for(100ms);
    std::string children =
        ReadWholeFile(proc + "/task/" + std::to_string(tavro.Pid()) + "/children");
    helpers = children.find_first_of("0123456789") != std::string::npos;
  }
  ASSERT_TRUE(helpers) << "the program did not start its engine";
  std::this_thread::sleep_for(1s);  // the first page is being drawn

  std::string maps = ReadWholeFile(proc + "/maps");
  ASSERT_NE(maps.find("libQt6WebEngineCore"), std::string::npos);
  EXPECT_FALSE(MapsAny(maps, {"swrast_dri", "libLLVM", "libGLX_mesa", "libEGL_mesa", "_dri.so"}))
      << "an OpenGL driver is loaded in the program's process";
  EXPECT_TRUE(fs::exists(proc)) << "the program ended by itself";
  tavro.Stop(10s);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tavro::testing
