/*
 * Drives a CommandQueue through simulated time and checks which lines leave, when, and in what
 * order. Paced plays timed offers into a fresh queue and records what TakeDue hands back, so a
 * table of cases can compare whole schedules without sleeping. The second test calls the queue
 * directly to check the answers of Add, the limit on waiting raw lines and the state after
 * draining.
 */
#include "mqtt/command_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro {
namespace {

using Clock = CommandQueue::Clock;
using std::chrono::milliseconds;

// What a queue sends when offered `offers` (each at its time, in ms from the start) and asked
// for due lines every 10 ms up to `until` ms: each sent line with the time it left.
struct Sent {
  int at_ms;
  std::string line;
  bool operator==(const Sent&) const = default;
  // gtest finds this overload by argument lookup and uses it in failure messages. It drops the
  // last two characters, the "\r\n" that would break up the output.
  friend void PrintTo(const Sent& sent, std::ostream* out) {
    *out << sent.at_ms << " ms: " << sent.line.substr(0, sent.line.size() - 2);
  }
};

std::vector<Sent> Paced(const std::vector<std::pair<int, std::string>>& offers, int until) {
  CommandQueue queue;
  const Clock::time_point start{};
  std::vector<Sent> sent;
  size_t next = 0;
  // Each tick adds the offers that have come due before it drains the queue, so two offers for one
  // relay at 0 ms compete and only the later one leaves. Offers must be listed in ascending time,
  // and send times are seen on a 10 ms grid.
  for (int now = 0; now <= until; now += 10) {
    while (next < offers.size() && offers[next].first <= now) queue.Add(offers[next++].second);
    while (auto line = queue.TakeDue(start + milliseconds(now))) sent.push_back({now, *line});
  }
  return sent;
}

TEST(CommandQueueTest, PacesEachKindAndKeepsTheNewest) {
  const std::string on1 = "$NX,REL,1,1\r\n", off1 = "$NX,REL,1,0\r\n", on2 = "$NX,REL,2,1\r\n";
  const std::string clock_a = "$NX,CLK,24/01/01,00:00:00+00\r\n";
  const std::string clock_b = "$NX,CLK,24/01/01,00:00:01+00\r\n";
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> offers;
    int until;
    std::vector<Sent> sent;
  };
  // Traced: the tick at 1000 ms has just added i = 500, an even number and so ON; the last offer,
  // i = 999 at 1998 ms, is OFF and leaves at 2000.
  std::vector<std::pair<int, std::string>> flood;
  // 1000 commands over two seconds, ending on OFF.
  for (int i = 0; i < 1000; ++i) flood.push_back({2 * i, i % 2 == 0 ? on1 : off1});
  for (const Case& c : std::vector<Case>{
           {"a lone command leaves at once", {{0, on1}}, 100, {{0, on1}}},
           {"a relay switches at most once a second, the newest state winning",
            {{0, on1}, {10, off1}, {20, on1}, {30, off1}},
            2000,
            {{0, on1}, {1000, off1}}},
           {"a flood of one relay is one line a second",
            flood,
            2500,
            {{0, on1}, {1000, on1}, {2000, off1}}},
           {"the two relays are paced apart", {{0, on1}, {0, on2}}, 100, {{0, on1}, {0, on2}}},
           {"the clock keeps its newest setting, once a second",
            {{0, clock_a}, {10, clock_a}, {20, clock_b}},
            1500,
            {{0, clock_a}, {1000, clock_b}}},
           {"raw lines keep their order at their own pace",
            {{0, "$NX,PAR\r\n"}, {0, "$NX,CAC,GET\r\n"}},
            500,
            {{0, "$NX,PAR\r\n"}, {150, "$NX,CAC,GET\r\n"}}},
           {"a raw relay line is paced as a relay",
            {{0, on1}, {0, "$NX,REL,1,0\r\n"}},
            500,
            {{0, "$NX,REL,1,0\r\n"}}}}) {
    EXPECT_EQ(Paced(c.offers, c.until), c.sent) << c.what;
  }
}

TEST(CommandQueueTest, RawLinesWaitingAreBounded) {
  CommandQueue queue;
  for (size_t i = 0; i < CommandQueue::kLongestRawQueue; ++i) {
    EXPECT_EQ(queue.Add("$NX,PAR\r\n"), CommandQueue::Added::kQueued);
  }
  // Identical raw lines are not merged: each takes a place until the limit. A relay command is
  // still accepted after that, and a second one for the same relay replaces the first.
  EXPECT_EQ(queue.Add("$NX,PAR\r\n"), CommandQueue::Added::kQueueFull);
  EXPECT_EQ(queue.Add("$NX,REL,1,1\r\n"), CommandQueue::Added::kQueued);
  EXPECT_EQ(queue.Add("$NX,REL,1,0\r\n"), CommandQueue::Added::kReplaced);
  EXPECT_FALSE(queue.Empty());
  // Nothing has been sent yet, so there is no pace to wait for.
  EXPECT_EQ(queue.NextDue(), Clock::time_point::min());
  Clock::time_point now{};
  int sent = 0;
  for (int step = 0; step < 100; ++step, now += milliseconds(100)) {
    while (queue.TakeDue(now)) ++sent;
  }
  // The extra one is the relay line: its two commands became one.
  EXPECT_EQ(sent, static_cast<int>(CommandQueue::kLongestRawQueue) + 1);
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.NextDue());
}

}  // namespace
}  // namespace tavro
