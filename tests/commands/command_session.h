#pragma once

// A running session for the command channel's tests: the real device link on a real loopback
// connection to a scripted module, with the test's thread playing the window thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "commands/page_command_dispatcher.h"
#include "fixture/link_session.h"
#include "fixture/loopback_peer.h"
#include "fixture/recording_host.h"
#include "link/device_link.h"

namespace tavro::testing {

class CommandSession : public LinkSession {
 protected:
  void SetUp() override {
    LinkSession::SetUp();
    dispatcher.settings_batch().send_log_folder = folder.string();
  }

  // Starts a scripted module on `address` and connects to it the way the connect page does.
  void Connect(const std::string& address) {
    peer = std::make_unique<LoopbackPeer>(address);
    dispatcher.DispatchPageCommand("CON," + address);
    ASSERT_TRUE(host.PumpUntil([&] { return host.timer_running; }));
    ASSERT_TRUE(peer->WaitForConnection());
  }

  // Everything the module has received up to a marker line sent after the commands under test.
  // Commands go out in the order given, so the marker closes off what came before it.
  std::string ReceivedBeforeMarker() {
    static int next = 0;
    std::string marker = "#MARK" + std::to_string(++next) + "\r\n";
    link.module_socket.Send(marker.c_str());
    if (!peer->WaitForReceived(marker)) return "<marker lost>";
    std::string all = peer->Received();
    std::string before = all.substr(consumed_, all.find(marker, consumed_) - consumed_);
    consumed_ = all.find(marker, consumed_) + marker.size();
    return before;
  }

  std::string SendLog() const { return ReadWholeFile(folder / "NX_SEND.txt"); }
  bool SendLogExists() const { return std::filesystem::exists(folder / "NX_SEND.txt"); }

  PageCommandDispatcher dispatcher{link};
  std::unique_ptr<LoopbackPeer> peer;

 private:
  size_t consumed_ = 0;
};

}  // namespace tavro::testing
