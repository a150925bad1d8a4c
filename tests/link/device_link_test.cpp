// Sessions over a real loopback connection: connect, start, receive, end.

#include "link/device_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "fixture/controller_session.h"
#include "fixture/loopback_peer.h"
#include "fixture/never_accepting_peer.h"
#include "fixture/recording_host.h"
#include "platform/local_date.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

std::string TodaysLogName(int index) {
  const platform::LocalDate today = platform::LocalDate::Of(std::time(nullptr));
  char name[64];
  std::snprintf(name, sizeof(name), "tavro_dbg_%d.%d.%d_%d.log", today.year, today.month, today.day,
                index);
  return name;
}

class Session : public ControllerSession {
 protected:
  // Connects to the peer and runs the window side until the session has started.
  bool Connect(const char* address) {
    link.StartConnect(address);
    return host.PumpUntil([&] { return !host.pages.empty() && host.pages.back() == kMainPage; });
  }
};

TEST_F(Session, StartsWithAClearedRecordTheMainPageALogAndTheTimer) {
  LoopbackPeer module("127.0.0.10");
  ChangeState([](DeviceState& s) {
    std::strcpy(s.serial_number, "left over");
    s.alive = 1;
  });
  ASSERT_TRUE(Connect("127.0.0.10"));
  EXPECT_EQ(LinkUp(), 1);
  EXPECT_TRUE(host.timer_running);
  EXPECT_EQ(State([](DeviceState& s) { return std::string(s.serial_number); }), "");
  EXPECT_EQ(State([](DeviceState& s) { return s.alive; }), 0);
  EXPECT_EQ(controller.settings_batch().QueuedLines(), 0);
  EXPECT_TRUE(fs::exists(folder / TodaysLogName(0)));
  EXPECT_EQ(host.messages, (std::vector<OwnerNotice>{OwnerNotice::kConnected}));
}

TEST_F(Session, TheRecordFollowsTheModuleAndTheLogHoldsItsBytesWithSecretsMasked) {
  LoopbackPeer module("127.0.0.11");
  ASSERT_TRUE(Connect("127.0.0.11"));
  const std::string stream =
      "#T,1 03.07 00:01:45\r\n#B,10,01,011\r\n#PI"  // a key split between two sends
      ;
  const std::string rest = "N,1234\r\n#PAS,secret\r\n#S,1,2,3,4\r\n";
  ASSERT_TRUE(module.Send(stream));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(module.Send(rest));
  ASSERT_TRUE(
      host.PumpUntil([&] { return State([](DeviceState& s) { return s.sms_sent; }) == 4; }));
  EXPECT_EQ(State([](DeviceState& s) { return std::string(s.time_text); }), "03.07 00:01:45");
  EXPECT_EQ(State([](DeviceState& s) { return s.relay[0] * 10 + s.relay[1]; }), 10);
  EXPECT_EQ(State([](DeviceState& s) { return std::string(s.sim_pin); }), "1234");
  EXPECT_EQ(State([](DeviceState& s) { return std::string(s.gsm_password); }), "secret");
  link.FlushDebugLog();
  EXPECT_EQ(ReadWholeFile(folder / TodaysLogName(0)),
            "#T,1 03.07 00:01:45\r\n#B,10,01,011\r\n#PIN,****\r\n#PAS,******\r\n#S,1,2,3,4\r\n");
}

TEST_F(Session, ASecondSessionOfTheDayTakesTheNextNameAndLeavesTheFirstAlone) {
  LoopbackPeer module("127.0.0.12");
  { std::ofstream(folder / TodaysLogName(0)) << "earlier"; }
  ASSERT_TRUE(Connect("127.0.0.12"));
  controller.DispatchPageCommand("NAV,1");
  ASSERT_TRUE(module.WaitForClose());
  ASSERT_TRUE(Connect("127.0.0.12"));
  EXPECT_EQ(ReadWholeFile(folder / TodaysLogName(0)), "earlier");
  EXPECT_TRUE(fs::exists(folder / TodaysLogName(1)));
  EXPECT_TRUE(fs::exists(folder / TodaysLogName(2)));
  EXPECT_FALSE(fs::exists(folder / TodaysLogName(3)));
}

TEST_F(Session, WhenEveryLogNameIsTakenTheBoxSaysSoAndNoTimerRuns) {
  LoopbackPeer module("127.0.0.13");
  for (int i = 0; i < 1000; ++i) std::ofstream(folder / TodaysLogName(i));
  ASSERT_TRUE(Connect("127.0.0.13"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Can't create DBG fileB!");
  EXPECT_EQ(host.boxes[0].caption, "Error");
  EXPECT_EQ(host.boxes[0].icon, BoxIcon::kError);
  EXPECT_FALSE(host.timer_running);
  EXPECT_EQ(LinkUp(), 1);  // the session itself runs on
}

TEST_F(Session, ALogThatCannotBeCreatedGivesTheOtherBox) {
  LoopbackPeer module("127.0.0.14");
  link.SetLogFolder((folder / "missing" / "folder").string());
  ASSERT_TRUE(Connect("127.0.0.14"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Can't create DBG fileA!");
  EXPECT_FALSE(host.timer_running);
}

// Whatever the peer sends lands in the debug log: the log is its owner's alone, and a peer that
// streams without end fills it only up to its cap, where one line says so; the session goes on.
TEST_F(Session, TheDebugLogIsPrivateAndStopsAtItsCapWhileTheSessionGoesOn) {
#ifndef _WIN32
  // A usual mask, which lets others read what is not made private.
  struct UsualMask {
    mode_t saved = ::umask(022);
    ~UsualMask() { ::umask(saved); }
  } usual_mask;
#endif
  const std::string line = "#Z," + std::string(95, 'a') + "\r\n";  // no reply the parser knows
  struct Case {
    const char* address;
    size_t cap;
    size_t lines;  // streamed before the reply that shows the session still runs
  };
  const std::string reply = "#S,7,0,0,0\r\n";
  constexpr size_t kCap = 64 * 1024;
  const Case cases[] = {
      {"127.0.63.1", kCap, 100},          // under the cap: all of it
      {"127.0.63.2", 39 * 100 + 12, 39},  // 39 lines and the reply fill it exactly: all of it
      {"127.0.63.3", 39 * 100 + 11, 39},  // one byte over: cut there
      {"127.0.63.4", kCap, 20000},        // 2 MB: the first 64 KiB
  };
  ASSERT_EQ(line.size(), 100u);
  ASSERT_EQ(reply.size(), 12u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.address);
    LoopbackPeer module(c.address);
    link.SetDebugLogCap(c.cap);
    ASSERT_TRUE(Connect(c.address));
    std::string stream;
    for (size_t n = 0; n < c.lines; ++n) stream += line;
    for (size_t at = 0; at < stream.size(); at += 64 * 1024) {
      ASSERT_TRUE(module.Send(stream.substr(at, 64 * 1024)));
    }
    stream += reply;
    ASSERT_TRUE(module.Send(reply));
    ASSERT_TRUE(WaitForCalls(7, 20000)) << "the session stopped with its log";
    EXPECT_EQ(LinkUp(), 1);
    link.FlushDebugLog();
    const fs::path log = folder / TodaysLogName(static_cast<int>(i));
    const std::string kept = ReadWholeFile(log);
    if (stream.size() <= c.cap) {
      EXPECT_EQ(kept, stream);
    } else {
      const std::string said = "\r\n[the log stopped at its cap of " + std::to_string(c.cap) +
                               " bytes; the session goes on]\r\n";
      EXPECT_EQ(kept.size(), c.cap + said.size());
      EXPECT_TRUE(kept == stream.substr(0, c.cap) + said) << kept.substr(c.cap, 200);
      // More from the module reaches the record, never the log.
      ASSERT_TRUE(module.Send(stream.substr(0, 160 * line.size()) + "#S,8,0,0,0\r\n"));
      ASSERT_TRUE(WaitForCalls(8));
      link.FlushDebugLog();
      EXPECT_EQ(fs::file_size(log), c.cap + said.size());
    }
#ifndef _WIN32
    EXPECT_EQ(static_cast<unsigned>(fs::status(log).permissions() & fs::perms::all), 0600u);
#endif
    controller.DispatchPageCommand("NAV,1");
    ASSERT_TRUE(module.WaitForClose());
  }
}

TEST_F(Session, EndSessionClosesEverythingAndCanRunTwice) {
  LoopbackPeer module("127.0.0.15");
  ASSERT_TRUE(Connect("127.0.0.15"));
  ASSERT_TRUE(module.Send("#T,1 03.07 00:01:45\r\n"));
  ASSERT_TRUE(
      host.PumpUntil([&] { return State([](DeviceState& s) { return s.time_text[0]; }) != 0; }));
  host.calls.clear();
  controller.DispatchPageCommand("NAV,1");
  EXPECT_EQ(LinkUp(), 0);
  EXPECT_FALSE(link.SocketOpen());
  EXPECT_FALSE(host.timer_running);
  EXPECT_EQ(link.DebugLogOpen(), false);
  EXPECT_EQ(State([](DeviceState& s) { return s.time_text[0]; }), 0);
  EXPECT_TRUE(module.WaitForClose());
  controller.DispatchPageCommand("NAV,1");
  EXPECT_EQ(host.calls, (std::vector<PageCall>{{"DisplayBadConnection", {"1"}},
                                               {"DisplayBadConnection", {"1"}}}));
  EXPECT_EQ(host.pages, (std::vector<int>{kMainPage, kConnectPage, kConnectPage}));
}

TEST_F(Session, EndingWhileTheReceiverWaitsStopsItAtOnceAndNothingMoreIsParsed) {
  LoopbackPeer module("127.0.0.16");
  ASSERT_TRUE(Connect("127.0.0.16"));
  ASSERT_TRUE(module.WaitForConnection());
  auto started = std::chrono::steady_clock::now();
  controller.DispatchPageCommand("NAV,1");
  ASSERT_TRUE(host.PumpUntil([&] { return controller.RunningWorkers() == 0; }, 2000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(module.WaitForClose());
  EXPECT_EQ(State([](DeviceState& s) { return s.time_text[0]; }), 0);
  // Ended by the window, not lost: no cover beyond EndSession's own.
  EXPECT_EQ(host.CountCalls("DisplayBadConnection"), 1u);
}

TEST_F(Session, TheModuleClosingTheConnectionShowsTheCover) {
  LoopbackPeer module("127.0.0.17");
  ASSERT_TRUE(Connect("127.0.0.17"));
  module.Send("#T,1 03.07 00:01:45\r\n#B,1");  // a reply cut in the middle by the drop
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  module.DropConnection();
  ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("DisplayBadConnection") == 1; }));
  EXPECT_EQ(host.calls.back(), (PageCall{"DisplayBadConnection", {"1"}}));
  EXPECT_EQ(LinkUp(), 0);
  EXPECT_FALSE(link.SocketOpen());
  // The record keeps its last values; the half line was never applied.
  EXPECT_EQ(State([](DeviceState& s) { return std::string(s.time_text); }), "03.07 00:01:45");
  EXPECT_EQ(State([](DeviceState& s) { return s.relay[0]; }), 0);
  EXPECT_EQ(host.messages.back(), OwnerNotice::kLinkLost);
}

TEST_F(Session, ARefusedConnectIsReportedOnceAndLeavesNothingOpen) {
  link.StartConnect("127.0.0.18");  // nothing listens there
  ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("BadConnect") == 1; }));
  EXPECT_EQ(host.messages, (std::vector<OwnerNotice>{OwnerNotice::kConnectFailed}));
  EXPECT_FALSE(link.SocketOpen());
  EXPECT_FALSE(host.timer_running);
  EXPECT_TRUE(host.pages.empty());
  // A second attempt works normally.
  LoopbackPeer module("127.0.0.18");
  ASSERT_TRUE(Connect("127.0.0.18"));
  EXPECT_EQ(host.CountCalls("BadConnect"), 1u);
}

TEST_F(Session, AnAddressThatDoesNotFitIsRefusedAsAFailedConnect) {
  session.Connect("127.0.0.19.this.name.is.far.too.long");
  EXPECT_EQ(host.CountCalls("BadConnect"), 1u);
  EXPECT_EQ(controller.RunningWorkers(), 0u);
}

TEST_F(Session, AHostNameIsResolved) {
  LoopbackPeer module("127.0.0.1");  // where "localhost" leads; no other test uses it
  ASSERT_TRUE(Connect("localhost"));
  EXPECT_TRUE(module.WaitForConnection());
}

TEST_F(Session, AnOldReceiverNeverTouchesTheNextSession) {
  LoopbackPeer module("127.0.0.20");
  ASSERT_TRUE(Connect("127.0.0.20"));
  controller.DispatchPageCommand("NAV,1");
  ASSERT_TRUE(module.WaitForClose());
  ASSERT_TRUE(Connect("127.0.0.20"));
  ASSERT_TRUE(module.Send("#S,1,2,3,4\r\n"));
  ASSERT_TRUE(
      host.PumpUntil([&] { return State([](DeviceState& s) { return s.sms_sent; }) == 4; }));
  // One receiver per session: the first one, woken by the end of its socket, is gone (the
  // window never waits for it, so on a slow run it may still be on its way out).
  EXPECT_TRUE(host.PumpUntil([&] { return controller.RunningWorkers() == 1; }, 2000))
      << controller.RunningWorkers();
  EXPECT_EQ(host.CountCalls("DisplayBadConnection"), 1u);
}

TEST_F(Session, ShutdownDuringAConnectAttemptDoesNotWaitForTheTimeOut) {
  // A listener that never accepts, its queue already full: further connects stay pending.
  NeverAcceptingPeer listener("127.0.0.21");
  ASSERT_TRUE(listener.ok());
  link.StartConnect("127.0.0.21");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(controller.RunningWorkers(), 1u);  // still trying
  auto started = std::chrono::steady_clock::now();
  host.Release();
  link.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(controller.RunningWorkers(), 0u);
  EXPECT_FALSE(link.SocketOpen());
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

TEST(ModuleAddress, SplitsHostAndPortAndRefusesWhatIsNoPort) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1", 2424},
      {"127.0.0.1:2424", true, "127.0.0.1", 2424},
      {"10.0.0.5:1", true, "10.0.0.5", 1},
      {"10.0.0.5:65535", true, "10.0.0.5", 65535},
      {"10.0.0.5:0", false, "", 0},
      {"10.0.0.5:65536", false, "", 0},
      {"10.0.0.5:", false, "", 0},
      {"10.0.0.5:24x", false, "", 0},
      {"10.0.0.5:-1", false, "", 0},
      {":2424", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host;
    int port = 0;
    ASSERT_EQ(SplitModuleAddress(c.text, host, port), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

class AddressWithPort : public ControllerSession {};

TEST_F(AddressWithPort, AnExplicitPortIsUsedAndABadOneIsAFailedConnect) {
  LoopbackPeer module("127.0.0.198");
  ASSERT_TRUE(Connect("127.0.0.198:2424"));
  EXPECT_TRUE(module.WaitForConnection());
  EXPECT_EQ(LinkUp(), 1);
  controller.DispatchPageCommand("NAV,1");
  host.calls.clear();
  controller.DispatchPageCommand("CON,127.0.0.198:99999");
  ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("BadConnect") == 1; }));
  EXPECT_EQ(LinkUp(), 0);
}

}  // namespace
}  // namespace tavro::testing
