// The traffic tap: what the link reports, in order, with times, in a bounded queue that the window
// takes in batches from another thread.

#include "session/traffic_tap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixture/controller_session.h"

namespace tavro::testing {
namespace {

using Kind = TrafficEntry::Kind;

// A clock the test moves by hand.
struct FakeClock {
  std::atomic<int64_t> now{1'700'000'000'000};
  TrafficTap::Clock Source() {
    return [this] { return now.load(); };
  }
};

std::vector<Kind> Kinds(const std::deque<TrafficEntry>& entries) {
  std::vector<Kind> kinds;
  for (const auto& entry : entries) kinds.push_back(entry.kind);
  return kinds;
}

TEST(TrafficTap, KeepsEveryReportInOrderWithItsTimeOfArrival) {
  FakeClock clock;
  TrafficTap tap(100, 1 << 20, clock.Source());
  DeviceState state{};
  const int64_t start = clock.now;

  tap.OnSessionStarted("127.0.0.130");
  clock.now += 5;
  tap.OnLineSent("$NX,REL,1,1\r\n");
  clock.now += 7;
  tap.OnLineReceived(std::string_view("#B,10,00,111\r\n\0x", 16), state);
  clock.now += 1;
  tap.OnLineDropped(1023);
  clock.now += 1000;
  tap.OnSessionEnded(EndReason::kWatchdog);

  EXPECT_EQ(tap.Pending(), 5u);
  std::deque<TrafficEntry> entries = tap.Drain();
  ASSERT_EQ(Kinds(entries), (std::vector<Kind>{Kind::kSessionStarted, Kind::kSent, Kind::kReceived,
                                               Kind::kLineDropped, Kind::kSessionEnded}));
  EXPECT_EQ(entries[0].bytes, "127.0.0.130");
  EXPECT_EQ(entries[1].bytes, "$NX,REL,1,1\r\n");
  // Bytes are kept as they came, a NUL included.
  EXPECT_EQ(entries[2].bytes, std::string("#B,10,00,111\r\n\0x", 16));
  EXPECT_EQ(entries[3].count, 1023u);
  EXPECT_EQ(entries[4].reason, EndReason::kWatchdog);
  std::vector<int64_t> times;
  for (const auto& entry : entries) times.push_back(entry.time_ms - start);
  EXPECT_EQ(times, (std::vector<int64_t>{0, 5, 12, 13, 1013}));

  EXPECT_EQ(tap.Pending(), 0u);
  EXPECT_TRUE(tap.Drain().empty());
}

TEST(TrafficTap, UsesTheSystemClockUnlessToldOtherwise) {
  TrafficTap tap;
  int64_t before = TrafficTap::NowMs();
  tap.OnLineSent("$NX,PAR\r\n");
  int64_t after = TrafficTap::NowMs();
  std::deque<TrafficEntry> entries = tap.Drain();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_GE(entries[0].time_ms, before);
  EXPECT_LE(entries[0].time_ms, after);
}

struct BoundCase {
  const char* name;
  size_t max_entries;
  size_t max_bytes;
  std::vector<size_t> line_lengths;  // one received line of each length, in order
  size_t kept;                       // newest lines left in the queue
};

class TrafficTapBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(TrafficTapBound, KeepsTheNewestAndCountsTheRestInOneMark) {
  const BoundCase& bound = GetParam();
  FakeClock clock;
  TrafficTap tap(bound.max_entries, bound.max_bytes, clock.Source());
  DeviceState state{};
  const int64_t start = clock.now;
  for (size_t i = 0; i < bound.line_lengths.size(); ++i) {
    // Each line tells its number, so the test sees which ones stayed.
    std::string line = std::to_string(i) + ":";
    line.resize(std::max(line.size(), bound.line_lengths[i]), 'x');
    tap.OnLineReceived(line, state);
    clock.now += 10;
  }
  const size_t dropped = bound.line_lengths.size() - bound.kept;
  EXPECT_EQ(tap.Pending(), bound.kept);

  std::deque<TrafficEntry> entries = tap.Drain();
  ASSERT_EQ(entries.size(), bound.kept + (dropped > 0 ? 1 : 0));
  if (dropped > 0) {
    EXPECT_EQ(entries[0].kind, Kind::kEarlierDropped);
    EXPECT_EQ(entries[0].count, dropped);
    // The mark stands where the newest of the dropped lines was.
    EXPECT_EQ(entries[0].time_ms, start + 10 * static_cast<int64_t>(dropped - 1));
    entries.pop_front();
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, Kind::kReceived);
    EXPECT_TRUE(entries[i].bytes.starts_with(std::to_string(dropped + i) + ":")) << i;
  }
  // The count starts again after each batch.
  tap.OnLineSent("$NX,PAR\r\n");
  EXPECT_EQ(Kinds(tap.Drain()), std::vector<Kind>{Kind::kSent});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficTapBound,
    ::testing::Values(BoundCase{"Under", 5, 1000, {10, 10, 10}, 3},
                      BoundCase{"Full", 5, 1000, {10, 10, 10, 10, 10}, 5},
                      BoundCase{"Entries", 5, 1000, std::vector<size_t>(12, 10), 5},
                      BoundCase{"Bytes", 100, 100, std::vector<size_t>(9, 30), 3},
                      // One line longer than the whole budget stays, alone.
                      BoundCase{"OneHugeLine", 100, 100, {30, 30, 500}, 1},
                      BoundCase{"HugeThenSmall", 100, 100, {500, 30, 30}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The link's threads add while the window drains: nothing is lost without being counted, each
// thread's lines keep their order, and the bound holds. Run under TSan to see the locking.
TEST(TrafficTap, TakesLinesFromSeveralThreadsWhileTheWindowDrains) {
  constexpr int kThreads = 3;
  constexpr int kLinesEach = 40000;
  constexpr size_t kBound = 2000;
  TrafficTap tap(kBound, size_t{1} << 30);
  DeviceState state{};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        std::string line = std::to_string(t) + "," + std::to_string(i) + "\r\n";
        if (t == 0) {
          tap.OnLineSent(line);
        } else {
          tap.OnLineReceived(line, state);
        }
      }
      running--;
    });
  }

  uint64_t kept = 0;
  uint64_t dropped = 0;
  size_t largest_batch = 0;
  std::vector<int> last_seen(kThreads, -1);
  bool in_order = true;
  auto take = [&] {
    std::deque<TrafficEntry> batch = tap.Drain();
    size_t lines = 0;
    for (const auto& entry : batch) {
      if (entry.kind == Kind::kEarlierDropped) {
        dropped += entry.count;
        continue;
      }
      ++lines;
      int thread = entry.bytes[0] - '0';
      int number = std::stoi(entry.bytes.substr(2));
      in_order = in_order && number > last_seen[thread];
      last_seen[thread] = number;
    }
    kept += lines;
    largest_batch = std::max(largest_batch, lines);
  };
  while (running > 0) take();
  for (auto& sender : senders) sender.join();
  take();

  EXPECT_TRUE(in_order);
  EXPECT_EQ(kept + dropped, uint64_t{kThreads} * kLinesEach);
  EXPECT_LE(largest_batch, kBound);
  // Everything counted was handed over: what comes next stands alone.
  tap.OnLineSent("$NX,PAR\r\n");
  EXPECT_EQ(Kinds(tap.Drain()), std::vector<Kind>{Kind::kSent});
}

// The tap on a real session over loopback: what the console will show of a session.
class TrafficTapOnTheLink : public ControllerSession {};

TEST_F(TrafficTapOnTheLink, HearsASessionBothWaysWithSecretsMaskedAndOverlongLinesCounted) {
  TrafficTap tap;
  controller.session().AddLineObserver(&tap);
  ASSERT_NO_FATAL_FAILURE(ConnectToNewPeer("127.0.0.137"));
  controller.DispatchPageCommand("REL,1,0");
  controller.DispatchPageCommand("NCS,$NX,PIN,SET,1234");
  ASSERT_TRUE(peer->WaitForReceived("$NX,PIN,SET,1234\r\n"));
  ASSERT_TRUE(peer->Send("#B,10,00,111\r\n#PIN,4321\r\n" + std::string(1500, 'x') +
                         "\r\n#T,1 03.07 00:01:45\r\n"));
  ASSERT_TRUE(host.PumpUntil([&] { return tap.Pending() >= 8; }));
  controller.DispatchPageCommand("NAV,1");
  controller.session().RemoveLineObserver(&tap);

  std::deque<TrafficEntry> entries = tap.Drain();
  ASSERT_EQ(Kinds(entries),
            (std::vector<Kind>{Kind::kSessionStarted, Kind::kSent, Kind::kSent, Kind::kReceived,
                               Kind::kReceived, Kind::kLineDropped, Kind::kReceived,
                               Kind::kReceived, Kind::kSessionEnded}));
  EXPECT_EQ(entries[0].bytes, "127.0.0.137");
  EXPECT_EQ(entries[1].bytes, "$NX,REL,1,1\r\n");
  EXPECT_EQ(entries[2].bytes, "$NX,PIN,SET,****\r\n");
  EXPECT_EQ(entries[3].bytes, "#B,10,00,111\r\n");
  EXPECT_EQ(entries[4].bytes, "#PIN,****\r\n");
  EXPECT_EQ(entries[5].count, 1023u);
  EXPECT_EQ(entries[6].bytes, std::string(1500 - 1023, 'x') + "\r\n");
  EXPECT_EQ(entries[7].bytes, "#T,1 03.07 00:01:45\r\n");
  EXPECT_EQ(entries[8].reason, EndReason::kUser);
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_GE(entries[i].time_ms, entries[i - 1].time_ms);
}

}  // namespace
}  // namespace tavro::testing
