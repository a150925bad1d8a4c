// The program on an X display whose only OpenGL is a CPU rasteriser (Xvfb): it draws with the
// software scene graph and keeps every OpenGL driver out of its process, while its window and
// the engine still come up.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fixture/child_process.h"
#include "fixture/whole_file.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A display number nobody uses, and Xvfb serving it.
class PrivateDisplay {
 public:
  bool Start() {
    for (int number = 171; number < 199; ++number) {
      if (InUse(number)) continue;
      name_ = ":" + std::to_string(number);
      if (!xvfb_.Start(xvfb_path_, {name_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}))
        return false;
      for (int i = 0; i < 100; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) return true;
        std::this_thread::sleep_for(50ms);
      }
      return false;
    }
    return false;
  }
  static bool Installed() { return fs::exists(xvfb_path_); }

  // A display whose server is gone (killed, so it left its lock and socket behind) is free
  // again: the stale files go, so that the new server's socket is what tells it is ready.
  static bool InUse(int number) {
    const std::string lock_path = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
    if (!fs::exists(lock_path)) return fs::exists(socket_path);
    std::ifstream lock(lock_path);
    long pid = 0;
    if (lock >> pid && pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
      return true;
    }
    std::error_code ignored;
    fs::remove(socket_path, ignored);
    fs::remove(lock_path, ignored);
    return fs::exists(lock_path) || fs::exists(socket_path);
  }
  const std::string& name() const { return name_; }

 private:
  static inline const std::string xvfb_path_ = "/usr/bin/Xvfb";
  ChildProcess xvfb_;
  std::string name_;
};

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
