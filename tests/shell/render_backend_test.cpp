/*
 * Checks how the rendering backend is picked from two inputs: whether the user already chose one,
 * and the OpenGL renderer's name, which may be missing. Decide is tested as a plain function over
 * a table, where the user's choice wins whatever the name is. UserChose is tested against the
 * process environment, so that test sets the variables one at a time and removes them again.
 */
#include "shell/render_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavro {
namespace {

using Choice = RenderBackend::Choice;

TEST(RenderBackend, ACpuRasteriserOrNoOpenGlSelectsSoftwareUnlessTheUserChose) {
  struct Case {
    bool user_chose;
    std::optional<std::string> renderer;
    Choice expected;
  };
  // The AMD name contains "LLVM" and still means hardware, so that word alone must not select
  // software.
  const Case cases[] = {
      {false, "llvmpipe (LLVM 15.0.6, 256 bits)", Choice::kSoftware},
      {false, "Mesa softpipe", Choice::kSoftware},
      {false, "Software Rasterizer", Choice::kSoftware},
      {false, "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)",
       Choice::kSoftware},
      {false, "Mesa DRI swrast", Choice::kSoftware},
      {false, "GDI Generic", Choice::kSoftware},
      {false, std::nullopt, Choice::kSoftware},  // no OpenGL context at all
      {false, "", Choice::kSoftware},            // a driver that cannot name itself
      {false, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Choice::kHardware},
      {false, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", Choice::kHardware},
      {false, "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)",
       Choice::kHardware},
      {true, "llvmpipe (LLVM 15.0.6, 256 bits)", Choice::kUserChosen},
      {true, std::nullopt, Choice::kUserChosen},
      {true, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", Choice::kUserChosen},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderBackend::Decide(c.user_chose, c.renderer), c.expected)
        << c.user_chose << " " << c.renderer.value_or("(none)");
  }
}

TEST(RenderBackend, AnyOfTheThreeSceneGraphVariablesIsTheUsersChoice) {
  const char* names[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"};
  for (const char* name : names) {
    // A variable already set would make the first check fail and would be lost at unsetenv, so the
    // test steps aside.
    if (std::getenv(name) != nullptr) GTEST_SKIP() << name << " is set for this run";
  }
  EXPECT_FALSE(RenderBackend::UserChose());
  for (const char* name : names) {
    setenv(name, "software", 1);
    EXPECT_TRUE(RenderBackend::UserChose()) << name;
    unsetenv(name);
  }
  EXPECT_FALSE(RenderBackend::UserChose());
}

}  // namespace
}  // namespace tavro
