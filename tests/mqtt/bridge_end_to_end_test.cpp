#include <gtest/gtest.h>

#include "fixture/nxsim_child.h"
#include "mqtt_fixture.h"

namespace tavro {
namespace {

using testing::MosquittoChild;
using testing::NxsimChild;
using testing::TopicWatcher;

using testing::BridgeTest;

TEST_F(BridgeTest, RefusedFilesExitWithTwoAndNameTheLine) {
  struct Case {
    std::string config;
    std::string says;
  };
  std::string credentials = Write("open-creds", "username = u\npassword = hunter2secret\n", 0644);
  for (const Case& c : std::vector<Case>{
           {"[broker]\nport = 1883\n\n[module boiler]\naddres = 127.0.0.240\n",
            ".conf:5: unknown key"},
           {"[module a/b]\naddress = 127.0.0.240\n", ".conf:1: module name"},
           {"[broker]\nhost = 127.0.1.1\n", ".conf:3: no [module NAME]"},
           {"[broker]\ncredentials = " + credentials + "\n[module a]\naddress = 127.0.0.240\n",
            "chmod 600"}}) {
    std::string config = Write("bridge.conf", c.config);
    StartBridge(config);
    EXPECT_EQ(testing::WaitExit(bridge_, std::chrono::seconds(10)), 2) << c.config;
    bridge_ = -1;
    std::string log = BridgeLog();
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2secret"), std::string::npos) << log;
  }
  // Several mistakes: each on a line of its own, all before the bridge ends.
  StartBridge(Write("bridge.conf",
                    "[broker]\nport = 0\n[module a]\naddress = 127.0.0.240\n"
                    "raw_commands = maybe\n"));
  EXPECT_EQ(testing::WaitExit(bridge_, std::chrono::seconds(10)), 2);
  bridge_ = -1;
  EXPECT_NE(BridgeLog().find(".conf:2: port must be"), std::string::npos) << BridgeLog();
  EXPECT_NE(BridgeLog().find(".conf:5: raw_commands must be"), std::string::npos) << BridgeLog();
  StartBridge(folder_ + "/missing.conf");
  EXPECT_EQ(testing::WaitExit(bridge_, std::chrono::seconds(10)), 2);
  bridge_ = -1;
}

// One bridge, one real broker, two real modules (one of them flooding junk): values, commands,
// refusals, a broker crash, a module that goes away and comes back, and a clean stop.
TEST_F(BridgeTest, BridgesModulesThroughFaults) {
  const std::string broker_address = "127.0.1.5";
  const int port = 1883;
  auto broker = std::make_unique<MosquittoChild>(broker_address, port, folder_);
  auto boiler = std::make_unique<NxsimChild>(
      "127.0.0.241", std::vector<std::string>{"--interval", "200", "--setup", "$NX,REL,2,1"});
  NxsimChild noisy("127.0.0.242",
                   {"--interval", "200", "--garbage", "--flood", "3000000", "--serial", "NOISY-1"});
  ASSERT_TRUE(boiler->Ready() && noisy.Ready());
  TopicWatcher watcher(broker_address, port);
  // A retained command waits on the broker: at subscription it would switch the relay.
  watcher.Publish("tavro/boiler/relay/2/set", "OFF", /*retain=*/true);
  ASSERT_TRUE(watcher.WaitFor("tavro/boiler/relay/2/set", "OFF"));

  StartBridge(Write("bridge.conf", "[broker]\nhost = " + broker_address +
                                       "\nport = " + std::to_string(port) +
                                       "\nkeepalive = 5\n[module boiler]\naddress = 127.0.0.241\n"
                                       "[module noisy]\naddress = 127.0.0.242\n"));

  // Values, availability and discovery arrive.
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "online"));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/availability", "online"));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/relay/2", "ON"))
      << watcher.Last("tavro/boiler/relay/2");
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/relay/1", "OFF"));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/serial", "CL40-100482"));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/gsm/state", "connected"));
  EXPECT_TRUE(watcher.WaitFor("tavro/noisy/availability", "online"));
  EXPECT_TRUE(watcher.WaitFor("tavro/noisy/relay/2", "OFF"));
  // Discovery follows the module's version reply, which names it.
  EXPECT_TRUE(watcher.WaitForTopic("homeassistant/switch/tavro_CL40-100482/relay1/config"));
  std::string switch_document =
      watcher.Last("homeassistant/switch/tavro_CL40-100482/relay1/config");
  EXPECT_NE(switch_document.find("\"command_topic\":\"tavro/boiler/relay/1/set\""),
            std::string::npos)
      << switch_document;
  EXPECT_TRUE(watcher.WaitForTopic("homeassistant/sensor/tavro_NOISY-1/temperature1/config"));

  // Only changes are published: the relay stays put, and the clock (to the minute) changes at
  // most once while the module reports it a dozen times.
  int relay_arrivals = watcher.Arrivals("tavro/boiler/relay/2");
  int clock_arrivals = watcher.Arrivals("tavro/boiler/clock");
  EXPECT_GT(clock_arrivals, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(watcher.Arrivals("tavro/boiler/relay/2"), relay_arrivals);
  EXPECT_LE(watcher.Arrivals("tavro/boiler/clock"), clock_arrivals + 1);

  // Bad commands never reach the module; a good one does and its result comes back.
  const std::string binary("\xff\x00\x1b[2J$NX,RST\r\n", 12);
  watcher.Publish("tavro/boiler/relay/1/set", std::string(2000, 'O'));
  watcher.Publish("tavro/boiler/relay/1/set", binary);
  watcher.Publish("tavro/boiler/relay/1/set", "toggle");
  watcher.Publish("tavro/boiler/relay/3/set", "ON");
  watcher.Publish("tavro/boiler/raw/send", "$NX,RST");
  watcher.Publish("tavro/boiler/clock/set", "$NX,RST");
  watcher.Publish("tavro/ghost/relay/1/set", "ON");
  watcher.Publish("tavro/boiler/relay/1/set", "on");
  ASSERT_TRUE(boiler->WaitForReceived("$NX,REL,1,1"));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/relay/1", "ON"));
  watcher.Publish("tavro/boiler/relay/2/set", "", /*retain=*/true);  // clear the retained one
  watcher.Publish("tavro/boiler/clock/set", "now");
  for (int i = 0; i < 100 && boiler->Transcript().find("<< $NX,CLK,") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<std::string> commands;
  for (const std::string& line : boiler->Received()) {
    if (line.rfind("$NX,REL", 0) == 0 || line.rfind("$NX,CLK", 0) == 0 || line == "$NX,RST") {
      commands.push_back(line.rfind("$NX,CLK,", 0) == 0 ? "$NX,CLK" : line);
    }
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"$NX,REL,1,1", "$NX,CLK"}));
  EXPECT_EQ(watcher.Last("tavro/boiler/relay/2"), "ON");
  std::string log = BridgeLog();
  EXPECT_NE(log.find("payload too large (2000 bytes)"), std::string::npos) << log;
  EXPECT_NE(log.find("not printable text"), std::string::npos) << log;
  EXPECT_NE(log.find("retained command ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("raw commands are not allowed"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find('\xff'), std::string::npos);

  // The broker crashes and comes back empty: the bridge publishes everything again.
  broker->Kill();
  ASSERT_TRUE(watcher.WaitForLoss());  // so that what follows comes from the new broker
  broker->Start();
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "online", 40000));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/relay/1", "ON", 20000));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/serial", "CL40-100482"));
  EXPECT_TRUE(watcher.WaitFor("tavro/noisy/availability", "online"));
  EXPECT_TRUE(watcher.WaitForTopic("homeassistant/switch/tavro_CL40-100482/relay2/config"));

  // The module goes away (its relays forgotten) and comes back.
  boiler->Stop();
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/availability", "offline", 20000));
  EXPECT_TRUE(watcher.WaitFor("tavro/noisy/availability", "online", 3000));
  boiler =
      std::make_unique<NxsimChild>("127.0.0.241", std::vector<std::string>{"--interval", "200"});
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/availability", "online", 20000));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/relay/2", "OFF"));

  // A clean stop says so.
  EXPECT_EQ(StopBridge(), 0);
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "offline"));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/availability", "offline"));
  if (HasFailure()) ADD_FAILURE() << BridgeLog();
}

// A bridge that dies without a word leaves its last will.
TEST_F(BridgeTest, LastWillSaysOffline) {
  MosquittoChild broker("127.0.1.6", 1883, folder_);
  TopicWatcher watcher("127.0.1.6", 1883);
  StartBridge(
      Write("bridge.conf",
            "[broker]\nhost = 127.0.1.6\nkeepalive = 5\n[module m]\naddress = 127.0.0.243\n"));
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "online"));
  EXPECT_TRUE(watcher.WaitFor("tavro/m/availability", "offline"));  // nothing listens there
  ::kill(bridge_, SIGKILL);
  ::waitpid(bridge_, nullptr, 0);
  bridge_ = -1;
  EXPECT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "offline"));
}

}  // namespace
}  // namespace tavro
