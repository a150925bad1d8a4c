// Settings batches over a real connection: what the module receives, in which rhythm, what the
// send log keeps, and how a batch ends.

#include "commands/settings_batch_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixture/controller_session.h"

namespace tavro::testing {
namespace {

using Clock = std::chrono::steady_clock;

class SettingsBatch : public ControllerSession {
 protected:
  // The sender clears the batch once the request is out and the send log is closed.
  bool BatchCleared() { return controller.settings_batch().QueuedLines() == 0; }
  bool WaitForBatchDone() {
    return host.PumpUntil([&] { return host.CountCalls("DisplayUpdateDIV") > 0; }, 10000);
  }
};

TEST_F(SettingsBatch, SendsLinesPacedThenTheRequestThenLiftsTheCover) {
  ConnectToNewPeer("127.0.0.57");
  const std::vector<std::string> lines = {"$NX,IP,SET,192.168.0.50\r\n",
                                          "$NX,GTW,SET,192.168.0.1\r\n", "$NX,PAR\r\n"};
  controller.DispatchPageCommand("SET2;IP,192.168.0.50;GTW,192.168.0.1;");
  std::vector<Clock::time_point> arrived;
  for (const std::string& line : lines) {
    ASSERT_TRUE(peer->WaitForReceived(line)) << line;
    arrived.push_back(Clock::now());
  }
  ASSERT_TRUE(WaitForBatchDone());
  Clock::time_point done = Clock::now();

  EXPECT_EQ(peer->Received(), lines[0] + lines[1] + lines[2]);
  // The rhythm as the module sees it: generous bounds, only to tell a pause from none.
  for (size_t i = 1; i < arrived.size(); ++i) {
    EXPECT_GE(arrived[i] - arrived[i - 1], std::chrono::milliseconds(100)) << "before line " << i;
  }
  EXPECT_GE(done - arrived.back(), std::chrono::milliseconds(1500));

  // The cover goes, then the batch's outcome follows.
  EXPECT_EQ(host.calls,
            (std::vector<PageCall>{{"DisplayUpdateDIV", {"0"}}, {"OLE_BatchDone", {"2", "2"}}}));
  EXPECT_EQ(SendLog(), lines[0] + lines[1] + lines[2]);
  EXPECT_TRUE(BatchCleared());
}

struct BatchCase {
  const char* address;
  std::string entries;
  std::string sent;  // before the parameter request
  std::string logged;
};

class BatchContent : public SettingsBatch, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchContent, ReachesTheModuleAndTheSendLog) {
  const BatchCase& c = GetParam();
  ConnectToNewPeer(c.address);
  controller.DispatchPageCommand("SET1;" + c.entries);
  ASSERT_TRUE(peer->WaitForReceived("$NX,PAR\r\n", 10000));
  ASSERT_TRUE(host.PumpUntil([&] { return BatchCleared(); }));
  EXPECT_EQ(peer->Received(), c.sent + "$NX,PAR\r\n");
  EXPECT_EQ(SendLog(), c.logged + "$NX,PAR\r\n");
}

const std::string kLongApn(30, 'a');
const std::string kPhones = [] {
  std::string all;
  for (int i = 1; i <= 17; ++i) all += "PHN1," + std::to_string(i) + ";";
  return all;
}();
const std::string kFifteenPhoneLines = [] {
  std::string all;
  for (int i = 1; i <= 15; ++i) all += "$NX,PHN,1,SET," + std::to_string(i) + "\r\n";
  return all;
}();

INSTANTIATE_TEST_SUITE_P(
    Entries, BatchContent,
    ::testing::Values(
        BatchCase{"127.0.0.58", "INIT,2;PHN1,Z;", "$NX,INIT,2\r\n$NX,PHN,1,SET,Z\r\n",
                  "$NX,INIT,2\r\n$NX,PHN,1,SET,Z\r\n"},
        // Unknown and lower-case keys, empty parts and a last entry without its ";".
        BatchCase{"127.0.0.59", "XYZ,1;;gtw,192.168.0.1;MSK,255.255.255.0",
                  "$NX,MSK,SET,255.255.255.0\r\n", "$NX,MSK,SET,255.255.255.0\r\n"},
        // Secrets reach the module but never the file, whatever characters they hold.
        BatchCase{"127.0.0.60", "PIN,1234;PAS,se,cr;PHN2,+79001234567;",
                  "$NX,PIN,SET,1234\r\n$NX,PAS,SET,se,cr\r\n$NX,PHN,2,SET,+79001234567\r\n",
                  "$NX,PIN,SET,****\r\n$NX,PAS,SET,*****\r\n$NX,PHN,2,SET,+79001234567\r\n"},
        // A 30-character access point name makes a 45-character line, sent whole; a line past
        // 63 characters or one that would carry a second command is not sent at all.
        BatchCase{"127.0.0.61",
                  "ANP," + kLongApn + ";HOST," + std::string(50, 'h') +
                      ";GTW,1.2.3.4\r\n$NX,DEFAULT;INIT,x;PER,3;",
                  "$NX,GPRS,SET," + kLongApn + "\r\n$NX,INIT,0\r\n$NX,HTCL,PER,SET,3\r\n",
                  "$NX,GPRS,SET," + kLongApn + "\r\n$NX,INIT,0\r\n$NX,HTCL,PER,SET,3\r\n"},
        // Fifteen entries fill the batch; the rest are dropped.
        BatchCase{"127.0.0.62", kPhones, kFifteenPhoneLines, kFifteenPhoneLines}));

TEST_F(SettingsBatch, StopsWithoutTheRequestWhenTheSessionEnds) {
  ConnectToNewPeer("127.0.0.63");
  controller.DispatchPageCommand("SET2;IP,10.0.0.2;MAC,0.1.2.3.4.5;MSK,255.0.0.0;GTW,10.0.0.1;");
  ASSERT_TRUE(peer->WaitForReceived("$NX,IP,SET,10.0.0.2\r\n"));
  controller.DispatchPageCommand("NAV,1");
  ASSERT_TRUE(peer->WaitForClose());
  ASSERT_TRUE(host.PumpUntil([&] { return !controller.settings_batch().Running(); }));
  host.Pump();

  // The log holds the lines sent before the end (a line already on its way when the connection
  // closed is logged though the module never got it) and no request.
  const std::string all_lines =
      "$NX,IP,SET,10.0.0.2\r\n$NX,MAC,SET,0.1.2.3.4.5\r\n$NX,MSK,SET,255.0.0.0\r\n"
      "$NX,GTW,SET,10.0.0.1\r\n";
  std::string received = peer->Received();
  std::string logged = SendLog();
  EXPECT_EQ(received.rfind("$NX,IP,SET,10.0.0.2\r\n", 0), 0u);
  EXPECT_EQ(logged.rfind(received, 0), 0u);
  EXPECT_EQ(all_lines.rfind(logged, 0), 0u);
  // The sender said nothing to the page: it learns of the end from the bad-connection cover.
  EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), OwnerNotice::kBatchDone), 0);
  EXPECT_EQ(host.CountCalls("DisplayUpdateDIV"), 0u);
}

TEST_F(SettingsBatch, OneBatchAtATime) {
  ConnectToNewPeer("127.0.0.64");
  controller.DispatchPageCommand("SET2;IP,10.0.0.2;");
  controller.DispatchPageCommand("SET2;GTW,10.0.0.1;");  // while the first is under way
  ASSERT_TRUE(WaitForBatchDone());
  EXPECT_EQ(peer->Received(), "$NX,IP,SET,10.0.0.2\r\n$NX,PAR\r\n");
  EXPECT_EQ(SendLog(), "$NX,IP,SET,10.0.0.2\r\n$NX,PAR\r\n");

  // Once the cover is gone the next batch goes through, and the log keeps only that one.
  controller.DispatchPageCommand("SET2;GTW,10.0.0.1;");
  ASSERT_TRUE(peer->WaitForReceived("$NX,GTW,SET,10.0.0.1\r\n$NX,PAR\r\n"));
  ASSERT_TRUE(host.PumpUntil([&] { return BatchCleared(); }));
  EXPECT_EQ(SendLog(), "$NX,GTW,SET,10.0.0.1\r\n$NX,PAR\r\n");
}

TEST_F(SettingsBatch, ASendLogThatCannotBeCreatedCostsOnlyTheRecord) {
  ConnectToNewPeer("127.0.0.65");
  controller.settings_batch().SetSendLogFolder((folder / "missing" / "folder").string());
  controller.DispatchPageCommand("SET1;INIT,1;");
  ASSERT_TRUE(WaitForBatchDone());
  EXPECT_EQ(peer->Received(), "$NX,INIT,1\r\n$NX,PAR\r\n");
}

// A link planted under the send log's name is not followed: the file it points at keeps its
// contents, and the batch goes out as it does when the log cannot be created.
TEST_F(SettingsBatch, ASendLogNameThatIsALinkIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "making a symbolic link takes a privilege on Windows";
#else
  const fs::path outside = folder / "outside";
  fs::create_directories(outside);
  const fs::path target = outside / "precious.txt";
  { std::ofstream(target) << "keep me\n"; }
  fs::create_symlink(target, folder / "NX_SEND.txt");
  ConnectToNewPeer("127.0.24.20");
  controller.DispatchPageCommand("SET1;INIT,1;");
  ASSERT_TRUE(WaitForBatchDone());
  EXPECT_EQ(peer->Received(), "$NX,INIT,1\r\n$NX,PAR\r\n");
  EXPECT_EQ(ReadWholeFile(target), "keep me\n");

  // The configuration writer's lines take the same log.
  struct Ignore : PreparedBatchListener {
    void OnLineSent(size_t, size_t, std::string_view) override {}
    void OnFinished(const PreparedBatchResult&) override {}
  };
  ASSERT_TRUE(controller.settings_batch().SendPreparedLines({"$NX,INIT,2\r\n"},
                                                            std::make_shared<Ignore>()));
  ASSERT_TRUE(peer->WaitForReceived("$NX,INIT,1\r\n$NX,PAR\r\n$NX,INIT,2\r\n"));
  ASSERT_TRUE(host.PumpUntil([&] { return !controller.settings_batch().Running(); }));
  EXPECT_EQ(ReadWholeFile(target), "keep me\n");
  EXPECT_TRUE(fs::is_symlink(folder / "NX_SEND.txt"));
#endif
}

TEST_F(SettingsBatch, WithoutEntriesNothingStartsAndTheLogIsLeftAlone) {
  ConnectToNewPeer("127.0.0.66");
  for (const char* text : {"SET1;", "SET2;;;"}) controller.DispatchPageCommand(text);
  EXPECT_FALSE(controller.settings_batch().Running());
  EXPECT_EQ(ReceivedBeforeMarker(), "");
  EXPECT_FALSE(SendLogExists());
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

class BatchProgress : public ControllerSession {};

TEST_F(BatchProgress, TheTickShowsTheCountWhileTheBatchGoesAndNeverHoldsItUp) {
  ConnectToNewPeer("127.0.0.223");
  controller.DispatchPageCommand("SET2;IP,192.168.0.50;GTW,192.168.0.1;MSK,255.255.255.0;");
  ASSERT_TRUE(peer->WaitForReceived("$NX,GTW,SET,192.168.0.1\r\n"));
  // The sender counts a line once its send has returned, which on a loaded machine can be a
  // moment after the module has read it.
  ASSERT_TRUE(host.PumpUntil([&] { return controller.settings_batch().FormProgress().sent >= 2; }));
  host.calls.clear();
  controller.OnTick();
  std::vector<std::string> shown = ArgsOf(host.calls, "OLE_BatchProgress");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0] == "2" || shown[0] == "3") << shown[0];
  EXPECT_EQ(shown[1], "3");
  // The same count is not shown twice.
  host.calls.clear();
  if (shown[0] == "3") {
    controller.OnTick();
    EXPECT_TRUE(ArgsOf(host.calls, "OLE_BatchProgress").empty());
  }
  ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("OLE_BatchDone") == 1; }, 10000));
  EXPECT_EQ(ArgsOf(host.calls, "OLE_BatchDone"), (std::vector<std::string>{"3", "3"}));
}

}  // namespace
}  // namespace tavro::testing
