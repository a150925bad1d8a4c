// A module that says nothing: one that accepts the connection and never answers, and one that
// never even accepts it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fixture/controller_session.h"
#include "fixture/never_accepting_peer.h"

namespace tavro::testing {
namespace {

using SilentModule = ControllerSession;

TEST_F(SilentModule, AcceptedButNeverAnsweredTheReceiverWaitsAndTheWatchdogEndsTheLink) {
  LoopbackPeer module("127.0.0.103");
  ASSERT_TRUE(Connect("127.0.0.103"));
  ASSERT_TRUE(module.WaitForConnection());
  // Only the receiver is left once the connect worker has been let go.
  ASSERT_TRUE(host.PumpUntil([&] { return controller.RunningWorkers() == 1; }));

  // Twenty quiet ticks: the receiver just waits, the page gets its calls, the parameter request
  // goes out once.
  for (unsigned tick = 1; tick <= ::tavro::Session::kSilenceLimit; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    EXPECT_TRUE(Tick().empty());  // nothing reported: the page shows every value as unknown
    ASSERT_EQ(LinkUp(), 1);
    ASSERT_EQ(controller.RunningWorkers(), 1u);
  }
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(ReceivedBeforeMarker(module), "$NX,PAR\r\n");

  // The twenty-first ends the link: the box, then the cover, then the socket.
  bool socket_open_while_box_up = false;
  host.on_box = [&] { socket_open_while_box_up = link.SocketOpen(); };
  EXPECT_EQ(Tick(), (std::vector<PageCall>{{"DisplayBadConnection", {"1"}}}));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Разрыв соединения с модулем (timer)");
  EXPECT_EQ(host.boxes[0].caption, "Tavro");
  EXPECT_EQ(host.boxes[0].icon, BoxIcon::kWarning);
  EXPECT_TRUE(socket_open_while_box_up);
  EXPECT_FALSE(link.SocketOpen());
  EXPECT_EQ(LinkUp(), 0);
  // The waiting receiver wakes and ends; the module sees the connection go.
  EXPECT_TRUE(host.PumpUntil([&] { return controller.RunningWorkers() == 0; }));
  EXPECT_TRUE(module.WaitForClose());

  // Later ticks do nothing at all; the cover's link leads back to the connect page.
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(host.boxes.size(), 1u);
  controller.DispatchPageCommand("NAV,1");
  EXPECT_EQ(host.pages.back(), kConnectPage);
  EXPECT_FALSE(host.timer_running);
}

TEST_F(SilentModule, AConnectThatNeverCompletesEndsInTheConnectTimeOut) {
  NeverAcceptingPeer module("127.0.0.104");
  ASSERT_TRUE(module.ok());
  // The socket on its own, with a short time-out of the test's choosing.
  {
    ModuleSocket socket;
    EXPECT_FALSE(socket.Connect("127.0.0.104", 300));
    EXPECT_FALSE(socket.IsOpen());
  }
  // The whole path with the program's own time-out: the connect page hears of the failure once
  // and nothing is left open or running.
  controller.DispatchPageCommand("CON,127.0.0.104");
  ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("BadConnect") == 1; },
                             ModuleSocket::kConnectTimeoutMs + 5000));
  EXPECT_EQ(host.messages, (std::vector<OwnerNotice>{OwnerNotice::kConnectFailed}));
  EXPECT_TRUE(host.PumpUntil([&] { return controller.RunningWorkers() == 0; }));
  EXPECT_FALSE(link.SocketOpen());
  EXPECT_TRUE(host.pages.empty());
  EXPECT_FALSE(host.timer_running);
  EXPECT_TRUE(DebugLogs().empty());
}

}  // namespace
}  // namespace tavro::testing
