#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fixture/nxsim_child.h"
#include "mqtt_fixture.h"

namespace tavro {
namespace {

using testing::BridgeTest;
using testing::MosquittoChild;
using testing::NxsimChild;
using testing::TopicWatcher;

// Takes every connection on `address`:2424 and never writes a byte; counts them.
class MuteModule {
 public:
  explicit MuteModule(const std::string& address) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(2424);
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                 ::listen(listener_, 8) == 0;
    thread_ = std::thread([this] { Accept(); });
  }
  ~MuteModule() {
    stop_ = true;
    thread_.join();
    for (int fd : taken_) ::close(fd);
    ::close(listener_);
  }

  bool listening() const { return listening_; }
  int accepted() const { return accepted_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      taken_.push_back(fd);  // held open, unread: the bridge alone gives up on it
      ++accepted_;
    }
  }

  int listener_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> taken_;  // the accepting thread's until it is joined
  std::thread thread_;
};

// A module that takes the connection and never reports stays offline through a minute of the
// bridge's reconnects, while a reporting module beside it comes online.
TEST_F(BridgeTest, ModuleThatNeverReportsStaysOffline) {
  MosquittoChild broker("127.0.61.2", 1883, folder_);
  MuteModule mute("127.0.61.1");
  ASSERT_TRUE(mute.listening());
  NxsimChild talker("127.0.61.3", {"--interval", "200"});
  ASSERT_TRUE(talker.Ready());
  TopicWatcher watcher("127.0.61.2", 1883);
  StartBridge(Write("bridge.conf",
                    "[broker]\nhost = 127.0.61.2\n[module mute]\naddress = 127.0.61.1\n"
                    "[module talker]\naddress = 127.0.61.3\n"));

  EXPECT_TRUE(watcher.WaitFor("tavro/talker/availability", "online"));
  EXPECT_TRUE(watcher.WaitFor("tavro/mute/availability", "offline"));
  std::this_thread::sleep_for(std::chrono::seconds(60));

  // Connected, given up as silent, connected again: never "online" in between.
  EXPECT_GE(mute.accepted(), 3);
  std::vector<std::string> said = watcher.Payloads("tavro/mute/availability");
  EXPECT_FALSE(said.empty());
  for (const std::string& payload : said) EXPECT_EQ(payload, "offline");
  EXPECT_EQ(watcher.Last("tavro/talker/availability"), "online");
  EXPECT_EQ(StopBridge(), 0);
  if (HasFailure()) ADD_FAILURE() << BridgeLog();
}

}  // namespace
}  // namespace tavro
