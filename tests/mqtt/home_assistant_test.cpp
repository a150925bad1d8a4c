// The bridge as Home Assistant users meet it: against a real mosquitto and a real nxsim, what
// reaches the broker once, what is retained, and what the log says.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "fixture/nxsim_child.h"
#include "mqtt_fixture.h"

namespace tavro {
namespace {

using testing::BridgeTest;
using testing::MosquittoChild;
using testing::NxsimChild;
using testing::TopicWatcher;

constexpr const char* kBroker = "127.0.30.20";
constexpr const char* kModule = "127.0.30.21";

std::string Config(const std::string& client_id) {
  return std::string("[broker]\nhost = ") + kBroker + "\nclient_id = " + client_id +
         "\nkeepalive = 5\n[module ha]\naddress = " + kModule + "\nraw_commands = yes\n";
}

// Discovery once, ids from the serial number, a clock that changes once a minute, the raw
// line's answer on raw/answer (not retained), and a cleared retained command without a word.
TEST_F(BridgeTest, HomeAssistantGetsOneDiscoveryIdsFromTheSerialAndTheRawAnswer) {
  MosquittoChild broker(kBroker, 1883, folder_);
  NxsimChild module(kModule, {"--interval", "200", "--serial", "HA-7"});
  ASSERT_TRUE(module.Ready());
  TopicWatcher watcher(kBroker, 1883);
  StartBridge(Write("bridge.conf", Config("ha-check")));

  const std::string relay_document = "homeassistant/switch/tavro_HA-7/relay1/config";
  ASSERT_TRUE(watcher.WaitForTopic(relay_document)) << BridgeLog();
  EXPECT_NE(watcher.Last(relay_document).find("\"unique_id\":\"tavro_HA-7_relay1\""),
            std::string::npos)
      << watcher.Last(relay_document);
  ASSERT_TRUE(watcher.WaitForTopic("tavro/ha/clock"));
  const int clock_arrivals = watcher.Arrivals("tavro/ha/clock");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a dozen module reports
  EXPECT_EQ(watcher.Arrivals(relay_document), 1) << "discovery sent more than once";
  for (const auto& [topic, payload] : watcher.All()) {
    EXPECT_EQ(topic.find("tavro_ha/"), std::string::npos) << topic << ": an id from the name";
  }
  // At most one minute can turn meanwhile.
  EXPECT_LE(watcher.Arrivals("tavro/ha/clock"), clock_arrivals + 1);
  EXPECT_TRUE(
      std::regex_match(watcher.Last("tavro/ha/clock"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")))
      << watcher.Last("tavro/ha/clock");

  watcher.Publish("tavro/ha/raw/send", "$NX,PAR");
  ASSERT_TRUE(module.WaitForReceived("$NX,PAR"));
  std::vector<std::string> answer;
  for (int i = 0; i < 100; ++i) {
    answer = watcher.Payloads("tavro/ha/raw/answer");
    if (std::find(answer.begin(), answer.end(), "#ANP,internet.example.net") != answer.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(std::find(answer.begin(), answer.end(), "#VER,1,2.10,HA-7"), answer.end())
      << BridgeLog();
  EXPECT_NE(std::find(answer.begin(), answer.end(), "#PAS,******"), answer.end());
  for (const std::string& line : answer) {
    for (const char* status : {"#T,", "#A,", "#B,", "#I,", "#S,"}) {
      EXPECT_NE(line.rfind(status, 0), 0u) << "a status line in the answer: " << line;
    }
    EXPECT_EQ(line.find("nx1234"), std::string::npos) << "the module password went out";
  }
  // A raw line that changes a setting: the settings the module held are kept first, for
  // `tavroctl restore`, without the PIN or the password.
  const std::filesystem::path kept =
      std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "tavro" / "snapshots" / "HA-7";
  std::filesystem::remove_all(kept);
  watcher.Publish("tavro/ha/raw/send", "$NX,GPRS,SET,apn.mqtt.example");
  ASSERT_TRUE(module.WaitForReceived("$NX,GPRS,SET,apn.mqtt.example"));
  EXPECT_TRUE(WaitForLog("before a raw settings line")) << BridgeLog();
  std::vector<std::string> snapshots;
  for (const auto& entry : std::filesystem::directory_iterator(kept)) {
    std::ifstream file(entry.path());
    snapshots.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_NE(snapshots[0].find("internet.example.net"), std::string::npos) << snapshots[0];
  EXPECT_EQ(snapshots[0].find("nx1234"), std::string::npos) << "the module password was kept";

  // A subscriber that comes later finds the states retained, but no answer.
  TopicWatcher late(kBroker, 1883);
  ASSERT_TRUE(late.WaitForTopic("tavro/ha/clock"));
  ASSERT_TRUE(late.WaitForTopic(relay_document));
  EXPECT_EQ(late.Last("tavro/ha/raw/answer"), "<none>");

  // Clearing a retained command, as users do, is no refusal to log.
  watcher.Publish("tavro/ha/relay/1/set", "", /*retain=*/true);
  watcher.Publish("tavro/ha/relay/1/set", "bogus");  // this one is logged, and after the first
  ASSERT_TRUE(WaitForLog("relay payload 'bogus'"));
  std::string log = BridgeLog();
  EXPECT_EQ(log.find("relay payload ''"), std::string::npos) << log;
  EXPECT_EQ(log.find("retained command ignored"), std::string::npos) << log;
  EXPECT_EQ(StopBridge(), 0);
}

// A second bridge with the same client id: the broker takes the connection from one to give it
// to the other, again and again; the log says why.
TEST_F(BridgeTest, ASecondBridgeWithTheSameClientIdIsToldInTheLog) {
  MosquittoChild broker(kBroker, 1884, folder_);
  std::string config =
      Write("bridge.conf", "[broker]\nhost = " + std::string(kBroker) +
                               "\nport = 1884\n[module twin]\naddress = " + kModule + "\n");
  StartBridge(config);
  TopicWatcher watcher(kBroker, 1884);
  ASSERT_TRUE(watcher.WaitFor("tavro/bridge/tavro-bridge/availability", "online"));
  StartOtherBridge(config, "other.log");
  const std::string said = "same client id 'tavro-bridge'";
  EXPECT_TRUE(WaitForLog(said) || WaitForLog(said, "other.log", std::chrono::seconds(1)))
      << BridgeLog() << "\n---\n"
      << testing::ReadWholeFile(folder_ + "/other.log");
}

}  // namespace
}  // namespace tavro
