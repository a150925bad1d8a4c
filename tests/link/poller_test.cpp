// The shared poller under the headless links: its watches over real loopback connections, and
// the queue that lets connects through a few at a time.

#include "platform/poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fixture/loopback_listener.h"
#include "link/link_poller.h"
#include "platform/open_file_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tavro {
namespace {

using platform::Poller;
using std::chrono::milliseconds;
using Interest = Poller::Interest;
using Event = Poller::Event;

// A connected pair over loopback: `near` is watched, `far` writes into it.
struct Pair {
  explicit Pair(const std::string& address) : listener(address, 2424) {
    near = platform::Socket::OpenStream();
    std::atomic<bool> stop{false};
    std::thread accept([&] { far = listener.AcceptUnless(stop); });
    const bool connected = near.Connect(*platform::Endpoint::FromDotted(address, 2424));
    accept.join();
    ok = connected && far.valid();
  }
  testing::LoopbackListener listener;
  platform::Socket near, far;
  bool ok = false;
};

template <typename Done>
bool WaitFor(Done done, milliseconds limit = milliseconds(5000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

TEST(Poller, InputRunsTheHandlerOnItsThreadUntilItStopsWatching) {
  Pair pair("127.0.50.10");
  ASSERT_TRUE(pair.ok);
  Poller poller;
  ASSERT_TRUE(poller.valid());
  std::atomic<int> runs{0};
  std::atomic<bool> on_poller_thread{true};
  std::string taken;
  Poller::WatchId id = poller.Watch(pair.near.native(), Interest::kInput, [&](Event event) {
    on_poller_thread = on_poller_thread && poller.InPollerThread() && event == Event::kReady;
    char buffer[16];
    const long got = pair.near.ReceiveWaiting(buffer, sizeof buffer);
    if (got > 0) taken.append(buffer, static_cast<size_t>(got));
    ++runs;
    return taken.size() < 6;  // enough once both writes are in
  });
  ASSERT_NE(id, 0u);
  pair.far.Send("abc", 3);
  ASSERT_TRUE(WaitFor([&] { return runs >= 1; }));
  pair.far.Send("def", 3);
  ASSERT_TRUE(WaitFor([&] { return poller.Watches() == 0; })) << "the watch outlived its handler";
  const int settled = runs;
  pair.far.Send("ghi", 3);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(runs, settled) << "a watch that stopped was called again";
  EXPECT_EQ(taken, "abcdef");
  EXPECT_TRUE(on_poller_thread);
}

TEST(Poller, WaitingForNothingCallsNothingUntilInterestReturnsAndDeadlinesFire) {
  Pair pair("127.0.50.11");
  ASSERT_TRUE(pair.ok);
  Poller poller;
  std::atomic<int> ready{0}, timed_out{0};
  Poller::WatchId id = poller.Watch(pair.near.native(), Interest::kNothing, [&](Event event) {
    (event == Event::kReady ? ready : timed_out)++;
    return true;  // leaves the input unread: level-triggered, it comes again
  });
  pair.far.Send("x", 1);
  pair.far.ShutDown();  // a hang-up is reported even when nothing was asked for, unless out of set
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(ready, 0) << "a socket waiting for nothing was reported";

  ASSERT_TRUE(poller.Change(id, Interest::kNothing, Poller::Clock::now() + milliseconds(30)));
  ASSERT_TRUE(WaitFor([&] { return timed_out == 1; }));
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_EQ(timed_out, 1) << "a deadline fired twice";

  ASSERT_TRUE(poller.Change(id, Interest::kInput));
  EXPECT_TRUE(WaitFor([&] { return ready >= 2; })) << "unread input was not reported again";
  poller.Remove(id);
  EXPECT_EQ(poller.Watches(), 0u);
  EXPECT_FALSE(poller.Change(id, Interest::kInput)) << "a removed watch took a change";
}

// What makes ending a session safe: once Remove returns on another thread, the handler has
// finished and is gone, so whatever it used may go too.
TEST(Poller, RemoveWaitsForARunningHandlerAndDestroysIt) {
  Pair pair("127.0.50.12");
  ASSERT_TRUE(pair.ok);
  Poller poller;
  std::atomic<bool> inside{false}, finished{false};
  auto alive = std::make_shared<int>(1);
  std::weak_ptr<int> watch_alive = alive;
  Poller::WatchId id = poller.Watch(pair.near.native(), Interest::kInput, [&, held = alive](Event) {
    inside = true;
    std::this_thread::sleep_for(milliseconds(150));
    finished = true;
    return true;
  });
  alive.reset();
  pair.far.Send("x", 1);
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  poller.Remove(id);
  EXPECT_TRUE(finished) << "Remove returned while the handler still ran";
  EXPECT_TRUE(watch_alive.expired()) << "the handler (and what it holds) outlived Remove";
}

TEST(Poller, AHandlerMayRemoveItselfAndOthers) {
  Pair first("127.0.50.13"), second("127.0.50.14");
  ASSERT_TRUE(first.ok && second.ok);
  Poller poller;
  std::atomic<int> second_runs{0};
  Poller::WatchId second_id = poller.Watch(second.near.native(), Interest::kInput, [&](Event) {
    ++second_runs;
    return true;
  });
  Poller::WatchId first_id = 0;
  std::atomic<bool> done{false};
  std::mutex id_lock;
  {
    std::lock_guard<std::mutex> guard(id_lock);
    first_id = poller.Watch(first.near.native(), Interest::kInput, [&](Event) {
      std::lock_guard<std::mutex> guard(id_lock);
      poller.Remove(second_id);
      poller.Remove(first_id);  // its own: erased once this returns
      done = true;
      return true;
    });
  }
  first.far.Send("x", 1);
  ASSERT_TRUE(WaitFor([&] { return done && poller.Watches() == 0; }));
  second.far.Send("y", 1);
  std::this_thread::sleep_for(milliseconds(80));
  EXPECT_EQ(second_runs, 0);
}

TEST(LinkPoller, LetsConnectsThroughAFewAtATimeInTheOrderAsked) {
  LinkPoller link_poller(2);
  std::mutex lock;
  std::vector<int> started;
  std::vector<std::shared_ptr<LinkPoller::Ticket>> tickets;
  for (int k = 0; k < 5; ++k) {
    tickets.push_back(link_poller.Admit([&, k](const std::shared_ptr<LinkPoller::Ticket>&) {
      std::lock_guard<std::mutex> guard(lock);
      started.push_back(k);
    }));
  }
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  EXPECT_EQ(link_poller.ConnectsUnderWay(), 2u);
  EXPECT_EQ(link_poller.ConnectsWaiting(), 3u);

  tickets[3]->Release();  // given up while waiting: never starts
  tickets[0]->Release();
  tickets[0]->Release();  // twice is once
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  tickets[1]->Release();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 4}));
  tickets[2]->Release();
  tickets[4]->Release();
  EXPECT_EQ(link_poller.ConnectsUnderWay(), 0u);
  EXPECT_EQ(link_poller.ConnectsWaiting(), 0u);
}

// A connect that fails at once releases its ticket inside its own start; the next one starts
// after it, not inside it, so a long queue of failures never nests.
TEST(LinkPoller, AStartThatReleasesItselfLetsTheNextOneStartAfterIt) {
  LinkPoller link_poller(1);
  int depth = 0, deepest = 0, runs = 0;
  std::vector<std::shared_ptr<LinkPoller::Ticket>> tickets;
  auto failing = [&](const std::shared_ptr<LinkPoller::Ticket>& ticket) {
    ++runs;
    deepest = std::max(deepest, ++depth);
    ticket->Release();
    --depth;
  };
  auto blocker = link_poller.Admit([](const std::shared_ptr<LinkPoller::Ticket>&) {});
  for (int k = 0; k < 100; ++k) tickets.push_back(link_poller.Admit(failing));
  EXPECT_EQ(runs, 0);
  blocker->Release();
  EXPECT_EQ(runs, 100);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(link_poller.ConnectsUnderWay(), 0u);
}

#ifndef _WIN32
// Service managers start programs with a soft limit of 1 024 open files: a thousand module
// connections need the limit raised, or the modules past it never come online.
TEST(OpenFileLimit, TheSoftLimitIsRaisedTowardsTheHardOne) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 4096) {
    GTEST_SKIP() << "the hard limit here is below what the test needs";
  }
  rlimit low = original;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(platform::RaiseOpenFileLimit(4000), 4000u);
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, 4000u);
  EXPECT_EQ(platform::RaiseOpenFileLimit(100), 4000u) << "a limit high enough was lowered";
  setrlimit(RLIMIT_NOFILE, &original);
}
#endif

}  // namespace
}  // namespace tavro
