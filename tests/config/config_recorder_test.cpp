// What the recorder keeps of a session: the module's settings and its whole table, and when a
// reading counts as complete.

#include "config/config_recorder.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "config/config_from_state.h"
#include "config_samples.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

// Plays what the module sends through the recorder, with the record the receive thread keeps.
class RecordedSession {
 public:
  RecordedSession() { recorder.OnSessionStarted("127.0.0.150"); }

  void Received(const std::vector<std::string>& replies) {
    for (const std::string& reply : replies) {
      std::string line = reply + "\r\n";
      ReplyParser::ApplyReply(line.c_str(), state);
      recorder.OnLineReceived(line, state);
      // The refresh tick empties the rows once the page has them.
      for (EventSlot& slot : state.event_slot) slot.row_text[0] = '\0';
    }
  }
  // The program asks for the table and then for the counters; the module answers in order.
  void ReadTable(ModuleModel& module) {
    Received(module.TableReplies());
    Received(module.CounterReplies());
  }
  ModuleConfig Config() { return ConfigFromDeviceState(recorder.Take().record, true); }

  ConfigRecorder recorder;
  DeviceState state;
};

TEST(ConfigRecorder, AParameterReadingCompletesWithEveryReplyAndAState) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  std::vector<std::string> replies = module.ParameterReplies();
  session.Received({replies.begin(), replies.end() - 1});
  EXPECT_FALSE(session.recorder.Take().parameters_read());
  session.Received({replies.back()});
  EXPECT_FALSE(session.recorder.Take().parameters_read());  // no GSM/GPRS state yet
  session.Received(module.StatusReplies());
  EXPECT_EQ(session.recorder.Take().parameter_rounds, 1u);

  // Status rounds alone make no new reading; the next parameter replies do.
  session.Received(module.StatusReplies());
  session.Received(module.StatusReplies());
  EXPECT_EQ(session.recorder.Take().parameter_rounds, 1u);
  session.Received(module.ParameterReplies());
  EXPECT_EQ(session.recorder.Take().parameter_rounds, 2u);
}

TEST(ConfigRecorder, TheTableIsKeptWholeThoughThePageTakesItsRows) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Received(module.TableReplies());
  EXPECT_FALSE(session.recorder.Take().table_read());  // rows may still be on their way
  session.Received(module.CounterReplies());
  EXPECT_EQ(session.recorder.Take().table_rounds, 1u);
  ModuleConfig config = session.Config();
  EXPECT_EQ(config.event_slots, ConfigOfModule(module).event_slots);
  EXPECT_TRUE(config.event_slots[4].defined);

  // A slot switched off reports itself, and the kept table follows.
  session.Received(module.HandleCommand("$NX,CAT,5,OFF").replies);
  EXPECT_FALSE(session.Config().event_slots[4].enabled);
  // Counters alone, without a table before them, are no table reading.
  session.Received(module.CounterReplies());
  session.Received(module.CounterReplies());
  EXPECT_EQ(session.recorder.Take().table_rounds, 2u);  // the row above counted as table news
}

TEST(ConfigRecorder, ADeletedSlotIsGoneWithTheTableTheModuleAnnouncesAfresh) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.ReadTable(module);
  ASSERT_TRUE(session.Config().event_slots[1].defined);
  session.Received(module.HandleCommand("$NX,CAT,2,DEL").replies);
  EXPECT_FALSE(session.Config().event_slots[1].defined);
  EXPECT_TRUE(session.Config().event_slots[0].defined);
}

TEST(ConfigRecorder, ANewSessionStartsFromNothing) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Received(ConfigurationReplies(module));
  session.Received(module.CounterReplies());
  ASSERT_TRUE(session.recorder.Take().table_read());
  ASSERT_TRUE(session.recorder.Take().parameters_read());
  session.recorder.OnSessionEnded(EndReason::kUser);
  ConfigRecorder::Snapshot snapshot = session.recorder.Take();
  EXPECT_FALSE(snapshot.parameters_read() || snapshot.table_read());
  EXPECT_EQ(snapshot.record.serial_number[0], '\0');
  EXPECT_EQ(snapshot.record.event_slot[0].row_text[0], '\0');
}

TEST(ConfigRecorder, TheRecordedConfigurationIsTheModules) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Received(ConfigurationReplies(module));
  session.Received(module.CounterReplies());
  ModuleConfig expected = ConfigOfModule(module);
  expected.saved_at.clear();
  EXPECT_EQ(session.Config(), expected);
}

TEST(ConfigRecorder, AWaitEndsWithTheReadingsAskedForOrWithTheSession) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  ConfigRecorder::Snapshot before = session.recorder.Take();
  auto waiting = std::async(std::launch::async,
                            [&] { return session.recorder.WaitForReadings(before, true, 10s); });
  session.Received(ConfigurationReplies(module));
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);  // the table is not complete
  session.Received(module.CounterReplies());
  EXPECT_TRUE(waiting.get());

  // The parameters and the table again, but no state report after them.
  before = session.recorder.Take();
  session.Received(module.ParameterReplies());
  session.ReadTable(module);
  EXPECT_TRUE(session.recorder.WaitForReadings(before, false, 50ms));
  EXPECT_FALSE(session.recorder.WaitForReadings(before, true, 50ms));  // the time is up
  session.Received(module.StatusReplies());
  EXPECT_TRUE(session.recorder.WaitForReadings(before, true, 50ms));

  before = session.recorder.Take();
  waiting = std::async(std::launch::async,
                       [&] { return session.recorder.WaitForReadings(before, false, 10s); });
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  session.recorder.OnSessionEnded(EndReason::kModuleClosed);
  EXPECT_FALSE(waiting.get());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(ConfigTime, TheSavedTimeIsUtcToTheSecond) {
  using namespace std::chrono;
  const struct {
    system_clock::time_point time;
    const char* text;
  } cases[] = {
      {sys_days{2026y / 12 / 15} + 13h + 4min + 5s + 999ms, "2026-12-15T13:04:05Z"},
      {sys_days{2024y / 2 / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
      {sys_days{1970y / 1 / 1}, "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigTimeText(c.time), c.text);
}

}  // namespace
}  // namespace tavro::testing
