#pragma once

// A device link with its command channel, a recording window and a scripted module on loopback,
// for driving the link through faults. The test's thread plays the window thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/refresh_timer.h"
#include "commands/page_command_dispatcher.h"
#include "fixture/link_session.h"
#include "fixture/loopback_peer.h"
#include "fixture/recording_host.h"
#include "link/device_link.h"

namespace tavro::testing {

namespace fs = std::filesystem;

class FaultSession : public LinkSession {
 protected:
  void SetUp() override {
    LinkSession::SetUp();
    dispatcher.settings_batch().send_log_folder = folder.string();
  }

  // Connects the way the connect page does and runs the window side until the session runs.
  // The module must be listening on `address` already.
  bool Connect(const std::string& address) {
    const int starts = host.timer_starts;
    const size_t pages = host.pages.size();
    dispatcher.DispatchPageCommand("CON," + address);
    return host.PumpUntil([&] {
      return host.pages.size() > pages && host.pages.back() == kMainPage &&
             (host.timer_starts > starts || !host.boxes.empty());
    });
  }

  // Runs the window side until the record shows `value` as its count of calls received: the
  // module's "#S," reply with that first number has been parsed.
  bool WaitForCalls(int32_t value, int timeout_ms = 5000) {
    return host.PumpUntil(
        [&] { return State([](DeviceState& s) { return s.calls_received; }) == value; },
        timeout_ms);
  }

  // One refresh tick; returns its page calls.
  std::vector<PageCall> Tick() {
    host.calls.clear();
    RefreshTimer(link).OnTimer();
    return host.calls;
  }

  // The texts of the last call of `name` in `calls`, or nothing.
  static std::vector<std::string> ArgsOf(const std::vector<PageCall>& calls,
                                         const std::string& name) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->name == name) return it->args;
    }
    return {};
  }

  // Everything `module` has received since the last call, closed off by a marker line sent after
  // the commands under test: lines go out in the order given.
  std::string ReceivedBeforeMarker(LoopbackPeer& module) {
    std::string marker = "#MARK" + std::to_string(++markers_) + "\r\n";
    link.module_socket.Send(marker.c_str());
    if (!module.WaitForReceived(marker)) return "<marker lost>";
    std::string all = module.Received();
    size_t at = all.find(marker, consumed_);
    std::string before = all.substr(consumed_, at - consumed_);
    consumed_ = at + marker.size();
    return before;
  }

  // The debug logs in the session folder, oldest first by index.
  std::vector<fs::path> DebugLogs() const {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("tavro_dbg_", 0) == 0) logs.push_back(entry);
    }
    std::sort(logs.begin(), logs.end(), [](const fs::path& a, const fs::path& b) {
      auto index = [](const fs::path& p) {
        std::string name = p.stem().string();
        return std::stoi(name.substr(name.rfind('_') + 1));
      };
      return index(a) < index(b);
    });
    return logs;
  }

  PageCommandDispatcher dispatcher{link};

 private:
  int markers_ = 0;
  size_t consumed_ = 0;
};

}  // namespace tavro::testing
