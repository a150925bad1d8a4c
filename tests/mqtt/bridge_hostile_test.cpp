#include <gtest/gtest.h>

#include <atomic>

#include "fixture/nxsim_child.h"
#include "mqtt_fixture.h"

namespace tavro {
namespace {

using testing::BridgeTest;
using testing::MosquittoChild;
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
  EXPECT_TRUE(watcher.WaitFor("tavro/availability", "online"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(BridgeRunning()) << BridgeLog().substr(0, 2000);
  EXPECT_EQ(StopBridge(), 0);
}

}  // namespace
}  // namespace tavro
