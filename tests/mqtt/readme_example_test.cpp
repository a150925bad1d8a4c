// The README's bridge example, copied as a newcomer would copy it: with the module's address
// (and here the broker's) changed, it starts and publishes.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "fixture/nxsim_child.h"
#include "mqtt_fixture.h"

namespace tavro {
namespace {

using testing::BridgeTest;
using testing::MosquittoChild;
using testing::NxsimChild;
using testing::TopicWatcher;

std::string SourceFile(const std::string& name) {
  const char* source = std::getenv("TAVRO_SOURCE");
  if (source == nullptr) throw std::runtime_error("TAVRO_SOURCE is not set");
  return testing::ReadWholeFile(std::string(source) + "/" + name);
}

// The first indented block of the README's MQTT bridge section, without its indent.
std::string ReadmeExample() {
  std::istringstream readme(SourceFile("README.md"));
  std::string line, example;
  bool in_section = false, in_block = false;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## MQTT bridge";
    if (!in_section) continue;
    if (line.rfind("    ", 0) == 0) {
      in_block = true;
      example += line.substr(4) + "\n";
    } else if (in_block && !line.empty()) {
      break;
    } else if (in_block) {
      example += "\n";
    }
  }
  while (example.size() > 1 && example.ends_with("\n\n")) example.pop_back();
  return example;
}

TEST_F(BridgeTest, TheReadmeExampleStartsAsCopied) {
  const std::string example = ReadmeExample();
  ASSERT_NE(example.find("[module boiler]"), std::string::npos) << example;
  // The README shows the example the package installs, word for word.
  EXPECT_EQ(example, SourceFile("res/examples/bridge.conf"));

  // Only the addresses change; comments and everything else stay as written.
  std::string config = std::regex_replace(example, std::regex(R"(\naddress = 192\.168\.0\.101 )"),
                                          "\naddress = 127.0.30.31 ");
  config =
      std::regex_replace(config, std::regex(R"(\nhost = 127\.0\.0\.1 )"), "\nhost = 127.0.30.30 ");
  ASSERT_NE(config, example);
  ASSERT_NE(config.find("127.0.30.31"), std::string::npos);
  ASSERT_NE(config.find("127.0.30.30"), std::string::npos);

  MosquittoChild broker("127.0.30.30", 1883, folder_);
  NxsimChild module("127.0.30.31", {"--interval", "200"});
  ASSERT_TRUE(module.Ready());
  TopicWatcher watcher("127.0.30.30", 1883);
  StartBridge(Write("bridge.conf", config));
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/availability", "online")) << BridgeLog();
  EXPECT_TRUE(watcher.WaitFor("tavro/boiler/relay/1", "OFF")) << BridgeLog();
  EXPECT_TRUE(watcher.WaitForTopic("homeassistant/switch/tavro_CL40-100482/relay1/config"));
  EXPECT_EQ(StopBridge(), 0) << BridgeLog();
}

}  // namespace
}  // namespace tavro
