#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "fixture/nxsim_child.h"
#include "mqtt_fixture.h"

namespace tavro {
namespace {

using testing::MosquittoChild;
using testing::NxsimChild;
using testing::TopicWatcher;

using testing::BridgeTest;
using Clock = std::chrono::steady_clock;

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A bridge started before its broker (as systemd may order them) keeps trying, says so, and
// publishes its module soon after the broker comes.
TEST_F(BridgeTest, BrokerThatComesLateIsFoundWithinSeconds) {
  const std::string broker_address = "127.0.62.1";
  NxsimChild module("127.0.62.2", {"--interval", "200"});
  ASSERT_TRUE(module.Ready());
  StartBridge(Write("bridge.conf", "[broker]\nhost = " + broker_address +
                                       "\nport = 1883\nkeepalive = 5\n"
                                       "[module m]\naddress = 127.0.62.2\n"));
  ASSERT_TRUE(WaitForLog("module m: connected to 127.0.62.2"));
  ASSERT_TRUE(WaitForLog("not reached"));
  // Twenty seconds lie between two tries of a back-off doubling from 1 s without a cap of a few
  // seconds (tries at most 18 s and at least 31 s after the start, whatever the jitter), so a
  // broker this late catches such a schedule as surely as one that never tries again.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  ASSERT_TRUE(BridgeRunning()) << BridgeLog();

  const Clock::time_point broker_start = Clock::now();
  MosquittoChild broker(broker_address, 1883, folder_);
  TopicWatcher watcher(broker_address, 1883);  // retained: nothing sent before it is lost
  const auto left = [&] {
    return static_cast<int>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 broker_start + std::chrono::seconds(10) - Clock::now())
                                 .count()));
  };
  const bool online = watcher.WaitFor("tavro/m/availability", "online", left());
  const bool values = watcher.WaitFor("tavro/m/serial", "CL40-100482", left());
  const bool bridge = watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "online", left());
  EXPECT_TRUE(online && values && bridge)
      << "within 10 s of the broker's start: module " << watcher.Last("tavro/m/availability")
      << ", serial " << watcher.Last("tavro/m/serial") << ", bridge "
      << watcher.Last("tavro/bridge/tavro-bridge/availability");
  if (online && values && bridge) {
    std::printf("module published %.1f s after the broker's start\n",
                std::chrono::duration<double>(Clock::now() - broker_start).count());
  }

  // One line per failed try, each with its wait; spaced by the back-off, not a flood.
  const std::string log = BridgeLog();
  const size_t tries = Count(log,
                             "broker 127.0.62.1:1883 not reached (Connection refused); "
                             "next attempt in ");
  EXPECT_GE(tries, 4u) << log;
  EXPECT_LE(tries, 20u) << log;
  EXPECT_NE(log.find("connected to the broker 127.0.62.1:1883"), std::string::npos) << log;
  if (HasFailure()) ADD_FAILURE() << log;
}

// Waiting for a broker that is not there does not hold up a stop.
TEST_F(BridgeTest, StopsAtOnceWhileWaitingForTheBroker) {
  NxsimChild module("127.0.62.4", {"--interval", "200"});
  ASSERT_TRUE(module.Ready());
  StartBridge(
      Write("bridge.conf", "[broker]\nhost = 127.0.62.3\n[module m]\naddress = 127.0.62.4\n"));
  ASSERT_TRUE(WaitForLog("module m: connected to 127.0.62.4"));
  // The third failed try: a wait of four seconds or more has just begun.
  ASSERT_TRUE(WaitForLog("next attempt in 4 s")) << BridgeLog();
  EXPECT_EQ(StopBridge(std::chrono::seconds(2)), 0) << BridgeLog();
  EXPECT_NE(BridgeLog().find("stopping on SIGTERM"), std::string::npos) << BridgeLog();
}

}  // namespace
}  // namespace tavro
