// The core without a window: module sessions on one HeadlessLoop, against real nxsim processes
// on loopback.

#include "headless/headless_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture/nxsim_child.h"
#include "headless/headless_loop.h"

namespace tavro {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::NxsimChild;

// Every event, in order, as "connected", "failed", "ended:<reason>", "readings".
class EventLog : public ModuleListener {
 public:
  void OnConnected(HeadlessModule&) override { Add("connected"); }
  void OnConnectFailed(HeadlessModule&) override { Add("failed"); }
  void OnEnded(HeadlessModule&, EndReason reason) override {
    Add(std::string("ended:") + EndReasonName(reason));
  }
  // Counted apart from events, so that the exact comparisons of events in the tests do not depend
  // on how many readings came in.
  void OnReadingsChanged(HeadlessModule&) override { ++readings; }
  // The text is kept behind a "notice:" prefix, so a test can ask Has() for one exact message.
  void OnNotice(HeadlessModule&, const std::string& text) override { Add("notice:" + text); }

  // There is no lock here. The tests that look at events or readings run the loop themselves
  // through RunUntil; the test that starts a loop thread asks only the session.
  std::vector<std::string> events;
  int readings = 0;

  bool Has(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }

 private:
  void Add(std::string event) { events.push_back(std::move(event)); }
};

// Builds a string from the field's characters up to the terminating null, so that EXPECT_EQ
// compares the text and not two pointers.
std::string Text(const char* field) {
  return std::string(field);
}

TEST(HeadlessLoop, RunsPostedTasksInOrderAndTimersUntilStopped) {
  HeadlessLoop loop;
  std::vector<int> order;
  int ticks = 0;
  loop.Post([&] { order.push_back(1); });
  loop.Post([&] { order.push_back(2); });
  HeadlessLoop::TimerId timer = loop.StartTimer(milliseconds(20), [&] { ++ticks; });
  // Three ticks of 20 ms need about 60 ms; the five seconds are only a limit for a slow machine.
  EXPECT_TRUE(loop.RunUntil([&] { return ticks >= 3; }, seconds(5)));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  loop.StopTimer(timer);
  EXPECT_EQ(loop.Timers(), 0u);
  int before = ticks;
  // The condition never holds, so RunUntil runs its full 100 ms and returns false. That is five
  // periods of the 20 ms timer, enough for one that was still alive to tick.
  EXPECT_FALSE(loop.RunUntil([] { return false; }, milliseconds(100)));
  EXPECT_EQ(ticks, before) << "a stopped timer ticked";
}

TEST(HeadlessLoop, CallFromAnotherThreadRunsOnTheLoopThread) {
  HeadlessLoop loop;
  loop.Start();
  std::thread::id ran_on;
  bool in_loop = false;
  // The captured variables are read right after this without any lock or wait, so the test depends
  // on Call returning only once the task has run.
  loop.Call([&] {
    ran_on = std::this_thread::get_id();
    in_loop = loop.InLoopThread();
  });
  EXPECT_TRUE(in_loop);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  loop.Stop();
  EXPECT_FALSE(loop.Running());
  // With no thread running the loop, the caller plays it.
  loop.Call([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

struct SessionOnLoop {
  explicit SessionOnLoop(HeadlessLoop& loop) : session(loop, &events) {}
  // Declared before the session, which is given its address: members are destroyed in reverse
  // order, so the listener is still there while the session's destructor runs.
  EventLog events;
  HeadlessModule session;
};

TEST(HeadlessModule, ConnectsAndGetsTheFirstFullReading) {
  // The two setup commands give the module a state the checks below can recognise. Commands count
  // from one and the arrays from zero: REL,2,1 must show as relay[1] == 1, and slot 4 of CAT as
  // event_slot[3] with 60 in its text.
  NxsimChild module("127.0.0.224", {"--serial", "HL-224", "--setup", "$NX,REL,2,1", "--setup",
                                    "$NX,CAT,4,SET,T,60,201,1,0,0"});
  ASSERT_TRUE(module.Ready()) << module.Transcript();
  HeadlessLoop loop;
  SessionOnLoop one(loop);
  one.session.Connect("127.0.0.224");
  ASSERT_TRUE(loop.RunUntil([&] { return one.session.HasFullReading(); }, seconds(10)))
      << module.Transcript();
  // The first events: connected, then readings on the ticks that followed lines.
  ASSERT_FALSE(one.events.events.empty());
  EXPECT_EQ(one.events.events.front(), "connected");
  EXPECT_GT(one.events.readings, 0);
  EXPECT_EQ(one.session.phase(), SessionPhase::kUp);

  DeviceState reading = one.session.Reading();
  // The mask leaves out any other bits of reported; what counts is that all the bits of
  // kReportedAll are set.
  EXPECT_EQ(reading.reported & DeviceState::kReportedAll, DeviceState::kReportedAll);
  EXPECT_EQ(Text(reading.serial_number), "HL-224");
  EXPECT_NE(Text(reading.firmware), "");
  EXPECT_NE(Text(reading.time_text), "");
  // Relay 1 has to be off here, or the wait for relay[0] == 1 after SetRelay(1, true) would prove
  // nothing.
  EXPECT_EQ(reading.relay[0], 0);
  EXPECT_EQ(reading.relay[1], 1);
  ConfigRecorder::Snapshot recorded = one.session.Recorded();
  EXPECT_TRUE(recorded.table_read());
  EXPECT_NE(std::strstr(recorded.record.event_slot[3].row_text, "60"), nullptr)
      << recorded.record.event_slot[3].row_text;
  // The session asked as the window does: table and counters on load, parameters on a tick.
  EXPECT_TRUE(module.WaitForReceived("$NX,CAT,GET"));
  EXPECT_TRUE(module.WaitForReceived("$NX,CAC,GET"));
  EXPECT_TRUE(module.WaitForReceived("$NX,PAR"));

  // A relay command goes to the module: the relay is switched.
  one.session.SetRelay(1, true);
  ASSERT_TRUE(loop.RunUntil([&] { return module.HasReceived("$NX,REL,1,1"); }, seconds(5)));
  // The command reaching the module is not enough: the reading must show the new state too, which
  // takes more turns of the loop.
  EXPECT_TRUE(loop.RunUntil([&] { return one.session.Reading().relay[0] == 1; }, seconds(5)));
  // Disconnect ends the session as the reconnect link does.
  one.session.Disconnect();
  EXPECT_TRUE(loop.RunUntil([&] { return one.events.Has("ended:user"); }, seconds(5)));
  EXPECT_FALSE(one.session.IsUp());
}

// Unreachable or refused: the connect fails, with no session and no timer left behind.
struct FailedConnect {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* address;
};
class ConnectFails : public ::testing::TestWithParam<FailedConnect> {};

TEST_P(ConnectFails, ReportsConnectFailed) {
  HeadlessLoop loop;
  SessionOnLoop one(loop);
  one.session.Connect(GetParam().address);
  // Waits for any event, not just "failed", so that an unexpected "connected" ends the wait at
  // once and then fails the exact comparison below.
  ASSERT_TRUE(loop.RunUntil([&] { return !one.events.events.empty(); }, seconds(15)));
  EXPECT_EQ(one.events.events, (std::vector<std::string>{"failed"}));
  EXPECT_EQ(one.session.phase(), SessionPhase::kConnectFailed);
  EXPECT_EQ(loop.Timers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ConnectFails,
                         ::testing::Values(FailedConnect{"nobody_listens", "127.0.0.225"},
                                           FailedConnect{"bad_port", "127.0.0.225:99999"},
                                           FailedConnect{"control_character", "127.0.0.225\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessModule, ReportsLossWhenTheModuleDiesOrFallsSilent) {
  NxsimChild killed("127.0.0.226");
  NxsimChild silent("127.0.0.227", {"--silent"});
  ASSERT_TRUE(killed.Ready() && silent.Ready());
  HeadlessLoop loop;
  SessionOnLoop a(loop);
  SessionOnLoop b(loop);
  a.session.Connect("127.0.0.226");
  b.session.Connect("127.0.0.227");
  // Only the first module must have delivered readings before it is killed; the silent one can do
  // no more than connect.
  ASSERT_TRUE(loop.RunUntil(
      [&] { return a.events.Has("connected") && b.events.Has("connected") && a.events.readings; },
      seconds(10)));
  killed.Kill();
  // The limit of five seconds is shorter than the watchdog's 9.5 or so, so the loss must be
  // noticed from the connection itself and not from the silence that follows.
  ASSERT_TRUE(loop.RunUntil([&] { return a.events.Has("ended:module closed"); }, seconds(5)))
      << "events: " << a.events.events.size();
  EXPECT_EQ(a.session.phase(), SessionPhase::kEnded);
  EXPECT_EQ(a.session.end_reason(), EndReason::kModuleClosed);
  // The silent one: the watchdog gives up after 21 ticks (about 9.5 s) and says so.
  ASSERT_TRUE(loop.RunUntil([&] { return b.events.Has("ended:watchdog"); }, seconds(15)));
  // Checked without a further wait, so the notice has to be delivered by the time the ended event
  // is seen.
  EXPECT_TRUE(b.events.Has("notice:Разрыв соединения с модулем (timer)"));
  EXPECT_EQ(b.session.end_reason(), EndReason::kWatchdog);
}

TEST(HeadlessModule, ManySessionsShareOneLoopThread) {
  constexpr int kModules = 6;
  std::vector<std::unique_ptr<NxsimChild>> modules;
  for (int i = 0; i < kModules; ++i) {
    std::string address = "127.0.0." + std::to_string(228 + i);
    modules.push_back(std::make_unique<NxsimChild>(
        address, std::vector<std::string>{"--serial", "MANY-" + std::to_string(i)}));
    ASSERT_TRUE(modules.back()->Ready());
  }
  HeadlessLoop loop;
  // From here the loop has its own thread, so the test polls with short sleeps and does not use
  // RunUntil.
  loop.Start();
  // Declared after the loop, so that a failed ASSERT, which returns from the test at once,
  // destroys the sessions before the loop they were built on.
  std::vector<std::unique_ptr<SessionOnLoop>> sessions;
  for (int i = 0; i < kModules; ++i) {
    sessions.push_back(std::make_unique<SessionOnLoop>(loop));
    sessions.back()->session.Connect("127.0.0." + std::to_string(228 + i));
  }
  auto deadline = std::chrono::steady_clock::now() + seconds(15);
  auto all_read = [&] {
    for (auto& s : sessions) {
      if (!s->session.HasFullReading()) return false;
    }
    return true;
  };
  while (!all_read() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  // Asked again because the wait above also ends when the deadline passes.
  ASSERT_TRUE(all_read());
  // One refresh timer per session, each session with its own module's values.
  EXPECT_EQ(loop.Timers(), static_cast<size_t>(kModules));
  for (int i = 0; i < kModules; ++i) {
    EXPECT_EQ(Text(sessions[i]->session.Reading().serial_number), "MANY-" + std::to_string(i));
  }
  // A session destroyed while the loop runs takes its timer and threads with it; the others go on.
  sessions[0].reset();
  // There is no wait between the reset and this count, so the destructor must have removed the
  // timer before it returns.
  EXPECT_EQ(loop.Timers(), static_cast<size_t>(kModules - 1));
  sessions[1]->session.SetRelay(2, true);
  EXPECT_TRUE(modules[1]->WaitForReceived("$NX,REL,2,1"));
  sessions.clear();
  EXPECT_EQ(loop.Timers(), 0u);
  loop.Stop();
}

}  // namespace
}  // namespace tavro
