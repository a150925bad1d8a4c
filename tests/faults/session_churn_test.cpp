// Many sessions in a row, ended every way a session can end: nothing may pile up.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "fixture/controller_session.h"
#include "process_census.h"

namespace tavro::testing {
namespace {

class SessionChurn : public ControllerSession {
 protected:
  enum class Ending { kByTheUser, kByTheModule, kByTheWatchdog };

  // One whole session: connect, one status reply parsed, then the end, and back on the
  // connect page with every worker gone.
  void Cycle(LoopbackPeer& module, int number, Ending ending) {
    SCOPED_TRACE("session " + std::to_string(number));
    ASSERT_TRUE(Connect(kAddress));
    ASSERT_TRUE(module.WaitForConnection());
    ASSERT_TRUE(module.Send("#S," + std::to_string(number) + ",0,0,0\r\n"));
    ASSERT_TRUE(WaitForCalls(number));
    switch (ending) {
      case Ending::kByTheUser:
        break;
      case Ending::kByTheModule:
        module.DropConnection();
        ASSERT_TRUE(
            host.PumpUntil([&] { return LinkUp() == 0 && controller.RunningWorkers() == 0; }));
        break;
      case Ending::kByTheWatchdog:
        for (unsigned tick = 0; tick <= ::tavro::Session::kSilenceLimit; ++tick) Tick();
        ASSERT_EQ(LinkUp(), 0);
        break;
    }
    // The cover's reconnect link.
    controller.DispatchPageCommand("NAV,1");
    ASSERT_TRUE(module.WaitForClose());
    ASSERT_TRUE(host.PumpUntil([&] { return controller.RunningWorkers() == 0; }));
    ASSERT_EQ(host.pages.back(), kConnectPage);
  }

  // Descriptors and threads are given back a moment after the session has ended (the module's
  // side closes its end after it has seen ours close); wait for that, up to a limit.
  ProcessCensus SettledCensus(const ProcessCensus& baseline) {
    ProcessCensus now = ProcessCensus::Take();
    for (int i = 0;
         i < 200 && (now.descriptors > baseline.descriptors || now.threads > baseline.threads);
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      host.Pump();
      now = ProcessCensus::Take();
    }
    return now;
  }

  // The baseline: taken once the counts have stopped falling (the last warm-up session's
  // worker thread leaves a moment after it has reported done), up to a limit.
  ProcessCensus QuietCensus() {
    ProcessCensus now = ProcessCensus::Take();
    for (int same = 0, i = 0; same < 20 && i < 300; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      host.Pump();
      const ProcessCensus next = ProcessCensus::Take();
      same = (next.threads == now.threads && next.descriptors == now.descriptors) ? same + 1 : 0;
      now = next;
    }
    return now;
  }

  static constexpr const char* kAddress = "127.0.0.100";
};

TEST_F(SessionChurn, AHundredSessionsLeaveNoDescriptorThreadOrMemoryBehind) {
  LoopbackPeer module(kAddress);
  const Ending endings[] = {Ending::kByTheUser, Ending::kByTheModule, Ending::kByTheWatchdog};
  // The first sessions set up what stays for good (thread stacks kept for reuse, the
  // allocator's arenas), so they are not counted.
  int number = 0;
  for (int i = 0; i < 3; ++i) Cycle(module, ++number, endings[i % 3]);
  ASSERT_FALSE(HasFatalFailure());
  const ProcessCensus before = QuietCensus();

  ProcessCensus halfway;
  for (int i = 0; i < 100; ++i) {
    Cycle(module, ++number, endings[i % 3]);
    ASSERT_FALSE(HasFatalFailure());
    if (i == 49) halfway = SettledCensus(before);
  }
  const ProcessCensus after = SettledCensus(before);

  std::cout << "[ census   ] before: " << before.Describe() << "\n"
            << "[ census   ] after 50: " << halfway.Describe() << "\n"
            << "[ census   ] after 100: " << after.Describe() << std::endl;
  RecordProperty("resident_kb_before", std::to_string(before.resident_kb));
  RecordProperty("resident_kb_after", std::to_string(after.resident_kb));

  EXPECT_EQ(after.descriptors, before.descriptors);
  // Not equal: a session's worker has said it is done a moment before its thread is gone, so
  // one may still be counted at the start (under a sanitizer a thread's exit takes long). A
  // thread left by each session would show here as a hundred more.
  EXPECT_LE(after.threads, before.threads);
  if (kMemoryIsMeasurable) {
    // Flat, not exact: the allocator keeps what it likes. A leak of even one session's record
    // and buffers per cycle would show as megabytes here.
    EXPECT_LT(after.resident_kb - before.resident_kb, 4096) << "grew from " << before.resident_kb;
    EXPECT_LT(after.resident_kb - halfway.resident_kb, 2048) << "still growing at 50";
  }

  // Every session was a whole one: its own log, its reply parsed, the module saw it go.
  EXPECT_EQ(module.Connections(), number);
  EXPECT_EQ(host.timer_starts, number);
  EXPECT_EQ(DebugLogs().size(), static_cast<size_t>(number));
  EXPECT_EQ(ReadWholeFile(DebugLogs().back()), "#S," + std::to_string(number) + ",0,0,0\r\n");
  EXPECT_FALSE(link.SocketOpen());
  EXPECT_EQ(link.DebugLogOpen(), false);
}

}  // namespace
}  // namespace tavro::testing
