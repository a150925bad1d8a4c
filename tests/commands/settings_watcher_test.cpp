// The session tells its settings watcher of every batch that will reach the module, before its
// first line leaves, and of none that the sender ignores.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/controller_session.h"
#include "fixture/recording_batch_listener.h"
#include "session/session.h"

namespace tavro::testing {
namespace {

// Records what it was told and what the module had received by then.
class RecordingWatcher : public SettingsChangeWatcher {
 public:
  explicit RecordingWatcher(std::unique_ptr<LoopbackPeer>& peer) : peer_(peer) {}
  void BeforeSettingsChange(const SettingsChange& change) override {
    told.push_back(change.prepared ? "prepared:" + std::to_string(change.lines->size())
                                   : "forms:" + std::string(change.entries));
    received_then.push_back(peer_ ? peer_->Received() : std::string());
  }
  std::vector<std::string> told;
  std::vector<std::string> received_then;

 private:
  std::unique_ptr<LoopbackPeer>& peer_;
};

class SettingsWatcher : public ControllerSession {
 protected:
  void SetUp() override {
    ControllerSession::SetUp();
    controller.session().SetSettingsWatcher(&watcher);
  }
  RecordingWatcher watcher{peer};
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(SettingsWatcher, HearsEachBatchThatWillBeSentBeforeItsFirstLine) {
  // No session: the sender ignores both, the watcher hears neither.
  controller.session().SendSettings("GTW,10.0.0.1");
  EXPECT_FALSE(controller.session().SendPreparedLines({"$NX,GTW,SET,10.0.0.1\r\n"}, listener));
  EXPECT_TRUE(watcher.told.empty());

  ConnectToNewPeer("127.0.47.40");
  controller.session().SendSettings("GTW,10.0.0.2");
  // A second batch while the first is being sent is ignored, and so not heard.
  controller.session().SendSettings("GTW,10.0.0.3");
  ASSERT_EQ(watcher.told, std::vector<std::string>{"forms:GTW,10.0.0.2"});
  EXPECT_EQ(watcher.received_then[0].find("$NX,GTW,SET"), std::string::npos)
      << "a line had left before the watcher heard the batch";
  ASSERT_TRUE(peer->WaitForReceived("$NX,GTW,SET,10.0.0.2\r\n", 5000));
  ASSERT_TRUE(host.PumpUntil([&] { return !controller.session().BatchRunning(); }, 5000));

  ASSERT_TRUE(controller.session().SendPreparedLines(
      {"$NX,GTW,SET,10.0.0.4\r\n", "$NX,IP,SET,10.0.0.5\r\n"}, listener));
  ASSERT_EQ(watcher.told.size(), 2u);
  EXPECT_EQ(watcher.told[1], "prepared:2");
  EXPECT_EQ(watcher.received_then[1].find("10.0.0.4"), std::string::npos);
  ASSERT_TRUE(listener->WaitForFinish());
}

}  // namespace
}  // namespace tavro::testing
