// Lines prepared elsewhere (a module's configuration) sent through the settings batch: in
// order, paced across batches, reported line by line, stopped by Cancel or by the end of the
// session with a true count of what reached the socket.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/settings_batch_sender.h"
#include "fixture/controller_session.h"
#include "fixture/recording_batch_listener.h"

namespace tavro::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> SlotLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back("$NX,CAT," + std::to_string(i) + ",SET,T," + std::to_string(i * 10) +
                    ",201,1,0,0\r\n");
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines, size_t count) {
  std::string all;
  for (size_t i = 0; i < count; ++i) all += lines[i];
  return all;
}

class PreparedBatch : public ControllerSession {
 protected:
  SettingsBatchSender& sender() { return controller.settings_batch(); }
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(PreparedBatch, TwentyLinesGoOutInOrderPacedAcrossTwoBatchesAndAreLogged) {
  ConnectToNewPeer("127.0.0.152");
  std::vector<std::string> lines = SlotLines(19);
  lines.insert(lines.begin() + 3, "$NX,PIN,SET,4321\r\n");
  ASSERT_TRUE(sender().SendPreparedLines(lines, listener));
  EXPECT_TRUE(sender().Running());

  std::vector<Clock::time_point> arrived;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(peer->WaitForReceived(Joined(lines, i + 1), 5000)) << "line " << i + 1;
    arrived.push_back(Clock::now());
  }
  ASSERT_TRUE(listener->WaitForFinish());
  // The rhythm as the module sees it, also from the 15th line to the 16th: only to tell a
  // pause from none.
  for (size_t i = 1; i < arrived.size(); ++i) {
    EXPECT_GE(arrived[i] - arrived[i - 1], milliseconds(100)) << "before line " << i + 1;
  }
  EXPECT_TRUE(listener->result.complete());
  EXPECT_EQ(listener->result.sent, 20u);
  EXPECT_EQ(listener->finish_calls, 1);
  for (size_t i = 0; i < listener->progress.size(); ++i) {
    EXPECT_EQ(listener->progress[i], (std::pair<size_t, size_t>{i + 1, 20})) << i;
  }
  EXPECT_EQ(listener->lines, lines);
  // No parameter request follows and the page is not told: the caller reads back itself.
  EXPECT_EQ(ReceivedBeforeMarker(), Joined(lines, lines.size()));
  EXPECT_EQ(host.CountCalls("DisplayUpdateDIV"), 0);
  std::string logged = Joined(lines, lines.size());
  logged.replace(logged.find("4321"), 4, "****");
  EXPECT_EQ(SendLog(), logged);
  EXPECT_FALSE(sender().Running());
  EXPECT_EQ(sender().QueuedLines(), 0);
}

TEST_F(PreparedBatch, CancelStopsAfterTheLineInFlightAndCountsWhatWentOut) {
  ConnectToNewPeer("127.0.0.153");
  std::vector<std::string> lines = SlotLines(12);
  ASSERT_TRUE(sender().SendPreparedLines(lines, listener));
  ASSERT_TRUE(listener->WaitForSent(3));
  sender().CancelPreparedLines();
  ASSERT_TRUE(listener->WaitForFinish());
  const PreparedBatchResult& result = listener->result;
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.link_lost);
  EXPECT_GE(result.sent, 3u);
  EXPECT_LE(result.sent, 4u);  // the line in flight when Cancel came
  EXPECT_EQ(ReceivedBeforeMarker(), Joined(lines, result.sent));
  EXPECT_EQ(SendLog(), Joined(lines, result.sent));
  // The sender is free again for the forms.
  controller.DispatchPageCommand("SET1;PER,2;");
  EXPECT_TRUE(peer->WaitForReceived("$NX,HTCL,PER,SET,2\r\n"));
}

TEST_F(PreparedBatch, TheEndOfTheSessionStopsItWithTheLinesThatReachedTheSocket) {
  ConnectToNewPeer("127.0.0.154");
  std::vector<std::string> lines = SlotLines(12);
  ASSERT_TRUE(sender().SendPreparedLines(lines, listener));
  ASSERT_TRUE(listener->WaitForSent(4));
  auto ended = Clock::now();
  link.End(EndReason::kWatchdog);
  ASSERT_TRUE(listener->WaitForFinish());
  // The end wakes the pause: the sender does not wait out its 150 ms.
  EXPECT_LT(Clock::now() - ended, milliseconds(100));
  const PreparedBatchResult& result = listener->result;
  EXPECT_TRUE(result.link_lost);
  EXPECT_FALSE(result.cancelled);
  EXPECT_GE(result.sent, 4u);
  EXPECT_LT(result.sent, lines.size());
  ASSERT_TRUE(peer->WaitForClose());
  EXPECT_EQ(peer->Received(), Joined(lines, result.sent));
}

TEST_F(PreparedBatch, AModuleThatDropsTheConnectionStopsItAsWell) {
  ConnectToNewPeer("127.0.0.155");
  std::vector<std::string> lines = SlotLines(12);
  ASSERT_TRUE(sender().SendPreparedLines(lines, listener));
  ASSERT_TRUE(listener->WaitForSent(2));
  peer->DropConnection();
  ASSERT_TRUE(listener->WaitForFinish());
  EXPECT_TRUE(listener->result.link_lost);
  EXPECT_LT(listener->result.sent, lines.size());
  // What the module got is a prefix of what the sender counts as sent.
  std::string received = peer->Received();
  EXPECT_EQ(
      received,
      Joined(lines, received.empty() ? 0 : std::count(received.begin(), received.end(), '\n')));
  EXPECT_LE(static_cast<size_t>(std::count(received.begin(), received.end(), '\n')),
            listener->result.sent);
}

TEST_F(PreparedBatch, IsRefusedWhenItCannotBeSentAsABatch) {
  std::vector<std::string> lines = SlotLines(2);
  EXPECT_FALSE(sender().SendPreparedLines(lines, listener));  // no session
  ConnectToNewPeer("127.0.0.156");
  EXPECT_FALSE(sender().SendPreparedLines({}, listener));
  EXPECT_FALSE(sender().SendPreparedLines({"$NX,PAR"}, listener));  // no CR LF
  EXPECT_FALSE(sender().SendPreparedLines({"$NX,GPRS,SET," + std::string(60, 'a') + "\r\n"},
                                          listener));  // wider than a slot
  EXPECT_FALSE(sender().SendPreparedLines(lines, nullptr));

  controller.DispatchPageCommand("SET1;PER,1;PHN1,Z;");
  EXPECT_FALSE(sender().SendPreparedLines(lines, listener));  // a form's batch is running
  ASSERT_TRUE(host.PumpUntil([&] { return !sender().Running(); }, 10000));
  EXPECT_TRUE(sender().SendPreparedLines(lines, listener));
  // And while prepared lines go out, a form's batch waits its turn like any second batch.
  controller.DispatchPageCommand("SET1;PER,4;");
  ASSERT_TRUE(listener->WaitForFinish());
  EXPECT_EQ(peer->Received().find("PER,SET,4"), std::string::npos);
  EXPECT_FALSE(listener->progress.empty());
}

}  // namespace
}  // namespace tavro::testing
