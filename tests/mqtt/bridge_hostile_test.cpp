#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "fixture/deaf_peer.h"
#include "fixture/nxsim_child.h"
#include "mqtt/command_queue.h"
#include "mqtt_fixture.h"

namespace tavro {
namespace {

using testing::BridgeTest;
using testing::MosquittoChild;
using testing::NxsimChild;
using testing::TopicWatcher;

// Publishes one command over and over from a thread of its own until it goes.
class CommandStream {
 public:
  CommandStream(TopicWatcher& watcher, std::string topic, std::string payload)
      : thread_([this, &watcher, topic, payload] {
          while (!stop_) {
            watcher.Publish(topic, payload);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
        }) {}
  ~CommandStream() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Commands for the last of many modules arrive while the bridge is still setting its modules
// up: the bridge must be ready for them the moment it can hear them.
TEST_F(BridgeTest, CommandsDuringStartUpFindEveryModuleReady) {
  const std::string broker_address = "127.0.25.1";
  MosquittoChild broker(broker_address, 1883, folder_);
  TopicWatcher watcher(broker_address, 1883);
  std::string config = "[broker]\nhost = " + broker_address + "\n";
  constexpr int kModules = 1500;
  for (int i = 0; i < kModules; ++i) {
    config += "[module m" + std::to_string(i) + "]\naddress = 127.0.25.2\n";  // nothing listens
  }
  CommandStream commands(watcher, "tavro/m" + std::to_string(kModules - 1) + "/relay/1/set", "ON");
  StartBridge(Write("bridge.conf", config));
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "online"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(BridgeRunning()) << BridgeLog().substr(0, 2000);
  // Ending 1500 sessions one by one takes a while under a sanitizer.
  EXPECT_EQ(StopBridge(std::chrono::seconds(90)), 0);
}

// A burst of 10 000 relay commands reaches the module as one line per relay switch interval,
// the newest state last; meanwhile another module's values keep coming and its commands go
// through, and a module that takes its connection but never reads (flooded with raw lines)
// holds up nobody.
TEST_F(BridgeTest, CommandFloodsAndADeafModuleHoldUpNobody) {
  const std::string broker_address = "127.0.25.3";
  MosquittoChild broker(broker_address, 1883, folder_);
  NxsimChild flooded("127.0.25.4", {"--interval", "200"});
  NxsimChild other("127.0.25.5", {"--interval", "200"});
  testing::DeafPeer deaf("127.0.25.6");
  ASSERT_TRUE(flooded.Ready() && other.Ready());
  TopicWatcher watcher(broker_address, 1883);
  StartBridge(
      Write("bridge.conf", "[broker]\nhost = " + broker_address +
                               "\n[module flooded]\naddress = 127.0.25.4\n"
                               "[module other]\naddress = 127.0.25.5\n"
                               "[module deaf]\naddress = 127.0.25.6\nraw_commands = yes\n"));
  ASSERT_TRUE(watcher.WaitFor("tavro/flooded/relay/1", "OFF"));
  ASSERT_TRUE(watcher.WaitForTopic("tavro/other/clock"));
  for (int i = 0; i < 100 && deaf.Accepted() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(deaf.Accepted(), 1u);

  const auto burst_start = std::chrono::steady_clock::now();
  // The clock goes out once a minute; the analogue voltage moves within a few reports.
  const int other_voltage = watcher.Arrivals("tavro/other/voltage");
  const std::string raw_line(50, 'X');
  for (int i = 0; i < 10000; ++i) {
    watcher.Publish("tavro/flooded/relay/1/set", i % 2 == 0 ? "OFF" : "ON");  // ends on ON
    watcher.Publish("tavro/deaf/raw/send", raw_line);
  }
  // Published after the burst, so the bridge has taken all of it once this arrives.
  watcher.Publish("tavro/other/relay/2/set", "ON");
  // A bound for a sanitized build on a busy machine, where taking the burst alone may take
  // half a minute; what counts is that the command arrives at all, not its time.
  EXPECT_TRUE(other.WaitForReceived("$NX,REL,2,1", 90000));
  EXPECT_TRUE(watcher.WaitFor("tavro/other/relay/2", "ON"));
  EXPECT_TRUE(watcher.WaitFor("tavro/flooded/relay/1", "ON"));
  // The newest state is out within one interval of the last command; nothing follows it.
  std::this_thread::sleep_for(CommandQueue::kRelaySwitchInterval + std::chrono::milliseconds(500));
  const auto elapsed = std::chrono::steady_clock::now() - burst_start;

  std::vector<std::string> relay_lines;
  for (const std::string& line : flooded.Received()) {
    if (line.rfind("$NX,REL,1,", 0) == 0) relay_lines.push_back(line);
  }
  // The first command goes at once, every later one waits for the interval since the last:
  // over the whole run at most one line per interval elapsed, plus the first.
  const auto bound = 1 + elapsed / CommandQueue::kRelaySwitchInterval;
  ASSERT_FALSE(relay_lines.empty());
  EXPECT_LE(static_cast<long>(relay_lines.size()), static_cast<long>(bound))
      << relay_lines.size() << " relay lines in " << elapsed / std::chrono::milliseconds(1)
      << " ms";
  EXPECT_EQ(relay_lines.back(), "$NX,REL,1,1");
  RecordProperty("relay_lines", static_cast<int>(relay_lines.size()));
  RecordProperty("elapsed_ms", static_cast<int>(elapsed / std::chrono::milliseconds(1)));
  EXPECT_GT(watcher.Arrivals("tavro/other/voltage"), other_voltage);
  EXPECT_EQ(watcher.Last("tavro/bridge/tavro-bridge/availability"), "online");
  EXPECT_TRUE(BridgeRunning());
  EXPECT_EQ(StopBridge(), 0);
  if (HasFailure()) ADD_FAILURE() << BridgeLog().substr(0, 4000);
}

// Two bridges share a prefix and a broker: when one dies without a word, its last will speaks
// for its own modules only, and every availability topic the other's modules depend on stays
// online.
TEST_F(BridgeTest, OneBridgesLastWillLeavesTheOthersOnline) {
  const std::string broker_address = "127.0.25.7";
  MosquittoChild broker(broker_address, 1883, folder_);
  // Each module its own serial number, which names it for Home Assistant.
  NxsimChild north_module("127.0.25.8", {"--interval", "200", "--serial", "NORTH-1"});
  NxsimChild south_module("127.0.25.9", {"--interval", "200", "--serial", "SOUTH-1"});
  ASSERT_TRUE(north_module.Ready() && south_module.Ready());
  TopicWatcher watcher(broker_address, 1883);
  auto config = [&](const std::string& id, const std::string& module, const std::string& address) {
    return Write(id + ".conf", "[broker]\nhost = " + broker_address + "\nclient_id = " + id +
                                   "\n[module " + module + "]\naddress = " + address + "\n");
  };
  pid_t north = StartOtherBridge(config("north", "a", "127.0.25.8"), "north.log");
  StartBridge(config("south", "b", "127.0.25.9"));
  ASSERT_TRUE(watcher.WaitFor("tavro/bridge/north/availability", "online"));
  ASSERT_TRUE(watcher.WaitFor("tavro/bridge/south/availability", "online"));
  ASSERT_TRUE(watcher.WaitFor("tavro/a/availability", "online"));
  ASSERT_TRUE(watcher.WaitFor("tavro/b/availability", "online"));
  const std::string document_topic = "homeassistant/switch/tavro_SOUTH-1/relay1/config";
  ASSERT_TRUE(watcher.WaitForTopic(document_topic));

  ::kill(north, SIGKILL);
  ::waitpid(north, nullptr, 0);
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/north/availability", "offline"));
  nlohmann::json document = nlohmann::json::parse(watcher.Last(document_topic));
  ASSERT_EQ(document["availability"].size(), 2u) << document.dump();
  EXPECT_EQ(document["availability"][0]["topic"], "tavro/bridge/south/availability");
  for (const auto& availability : document["availability"]) {
    const std::string topic = availability["topic"];
    EXPECT_EQ(watcher.Last(topic), "online") << topic;
  }
  EXPECT_TRUE(BridgeRunning());
  EXPECT_EQ(StopBridge(), 0);
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/south/availability", "offline"));
}

// Peak resident memory of a process, in KiB, from /proc.
long PeakMemoryKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Megabyte payloads on a command topic never reach the bridge: the broker keeps packets over
// the bridge's maximum packet size to itself, so the bridge neither buffers them nor drops off.
TEST_F(BridgeTest, HugeCommandsNeverReachTheBridge) {
  const std::string broker_address = "127.0.25.12";
  MosquittoChild broker(broker_address, 1883, folder_);
  NxsimChild module("127.0.25.11", {"--interval", "200"});
  ASSERT_TRUE(module.Ready());
  TopicWatcher watcher(broker_address, 1883);
  StartBridge(Write("bridge.conf", "[broker]\nhost = " + broker_address +
                                       "\n[module m]\naddress = 127.0.25.11\n"));
  ASSERT_TRUE(watcher.WaitFor("tavro/m/availability", "online"));
  watcher.Publish("tavro/m/relay/2/set", "toggle");  // a small bad one is still seen and refused
  for (int i = 0; i < 100 && BridgeLog().find("is not ON or OFF") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The limit holds on the first connection and on the network thread's reconnection after
  // the broker went away.
  for (const char* connection : {"first", "after a broker restart"}) {
    SCOPED_TRACE(connection);
    const long peak_before = PeakMemoryKib(bridge_);
    ASSERT_GT(peak_before, 0);
    const std::string state = connection == std::string("first") ? "ON" : "OFF";
    for (int i = 0; i < 8; ++i) watcher.Publish("tavro/m/relay/1/set", std::string(1 << 20, 'O'));
    watcher.Publish("tavro/m/relay/1/set", state);
    EXPECT_TRUE(module.WaitForReceived(state == "ON" ? "$NX,REL,1,1" : "$NX,REL,1,0"));
    EXPECT_TRUE(watcher.WaitFor("tavro/m/relay/1", state));
    EXPECT_TRUE(BridgeRunning());
    EXPECT_EQ(watcher.Last("tavro/bridge/tavro-bridge/availability"), "online");
    // Each megabyte read whole would have raised the peak by at least that much. Sanitizer
    // builds add shadow memory of their own as the bridge works on, so only plain builds weigh
    // it.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(PeakMemoryKib(bridge_) - peak_before, 1024);
#endif
    std::string log = BridgeLog();
    EXPECT_NE(log.find("is not ON or OFF"), std::string::npos) << log;
    EXPECT_EQ(log.find("payload too large"), std::string::npos) << log;
    if (state == "OFF") break;
    EXPECT_EQ(log.find("lost the broker"), std::string::npos) << log;
    broker.Kill();
    ASSERT_TRUE(watcher.WaitForLoss());
    broker.Start();
    ASSERT_TRUE(watcher.WaitFor("tavro/m/availability", "online"));
    ASSERT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "online"));
  }
  EXPECT_EQ(StopBridge(), 0);
}

}  // namespace
}  // namespace tavro
