#include "link/module_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixture/deaf_peer.h"

namespace tavro {
namespace {

// A module that stops reading makes a send fail after the time-out instead of holding the
// sending thread for good, and the connection is shut so that no half line is followed by more.
TEST(ModuleSocketTest, SendToAModuleThatStopsReadingFailsAndShutsTheConnection) {
  testing::DeafPeer module("127.0.25.10");
  ModuleSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.25.10"));
  const std::string block(64 * 1024, 'x');
  int sends = 0;
  while (sends < 1000 && socket.Send(block.c_str()) == block.size()) ++sends;
  EXPECT_LT(sends, 1000) << "the sends never failed";
  EXPECT_EQ(socket.Send("$NX,PAR\r\n"), 0u);
  char buffer[16];
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 0u);  // a waiting receiver sees the end
}

}  // namespace
}  // namespace tavro
