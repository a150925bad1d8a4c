#pragma once

// An X server of the test's own (Xvfb), for tests that start the real program on X rather than
// offscreen. The server picks a display number nobody uses and reports it (-displayfd): tests
// that run side by side never meet on one display.

#include <chrono>
#include <filesystem>
#include <string>

#include "fixture/child_process.h"

namespace tavro::testing {

class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  // Ended as a user's server would be, so that it takes its lock and socket with it.
  ~PrivateDisplay() { xvfb_.Stop(std::chrono::seconds(5)); }

  static bool Installed() { return std::filesystem::exists(kXvfb); }

  // True once the server takes clients: it reports its number only then.
  bool Start() {
    if (!xvfb_.Start(kXvfb,
                     {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}))
      return false;
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!xvfb_.ReadOutput(out, std::chrono::milliseconds(100))) break;
    }
    const std::size_t end = out.find('\n');
    if (end == std::string::npos || end == 0) return false;
    name_ = ":" + out.substr(0, end);
    return true;
  }

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  static inline const std::string kXvfb = "/usr/bin/Xvfb";
  ChildProcess xvfb_;
  std::string name_;
};

}  // namespace tavro::testing
