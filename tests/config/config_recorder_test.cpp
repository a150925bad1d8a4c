// What the recorder keeps of a session: the module's settings and its whole table, and when
// each counts as read.

#include "config/config_recorder.h"

#include <gtest/gtest.h>

#include "config/config_from_state.h"
#include "config_samples.h"

namespace tavro::testing {
namespace {

// Plays a session's traffic through the recorder, with the record the receive thread keeps.
class RecordedSession {
 public:
  RecordedSession() { recorder.OnSessionStarted("127.0.0.150"); }

  void Sent(const std::string& line) { recorder.OnLineSent(line + "\r\n"); }
  void Received(const std::vector<std::string>& replies) {
    for (const std::string& reply : replies) {
      std::string line = reply + "\r\n";
      ReplyParser::ApplyReply(line.c_str(), state);
      recorder.OnLineReceived(line, state);
      // The refresh tick empties the rows once the page has them.
      for (EventSlot& slot : state.event_slot) slot.row_text[0] = '\0';
    }
  }
  ModuleConfig Config() { return ConfigFromDeviceState(recorder.Take().record, true); }

  ConfigRecorder recorder;
  DeviceState state;
};

TEST(ConfigRecorder, ParametersCountAsReadOnceEveryReplyAndAStateHaveCome) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Sent("$NX,PAR");
  std::vector<std::string> replies = module.ParameterReplies();
  session.Received({replies.begin(), replies.end() - 1});
  EXPECT_FALSE(session.recorder.Take().parameters_read);
  session.Received({replies.back()});
  EXPECT_FALSE(session.recorder.Take().parameters_read);  // no GSM/GPRS state yet
  session.Received(module.StatusReplies());
  ConfigRecorder::Snapshot snapshot = session.recorder.Take();
  EXPECT_TRUE(snapshot.parameters_read);
  EXPECT_EQ(snapshot.parameter_rounds, 1u);

  // A new request starts a new round; the first reading stays valid meanwhile.
  session.Sent("$NX,PAR");
  session.Received(module.ParameterReplies());
  EXPECT_EQ(session.recorder.Take().parameter_rounds, 1u);
  session.Received(module.StatusReplies());
  EXPECT_EQ(session.recorder.Take().parameter_rounds, 2u);
  EXPECT_TRUE(session.recorder.Take().parameters_read);
}

TEST(ConfigRecorder, TheTableIsKeptWholeThoughThePageTakesItsRows) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Sent("$NX,CAT,GET");
  session.Sent("$NX,CAC,GET");
  session.Received(module.TableReplies());
  EXPECT_FALSE(session.recorder.Take().table_read);  // rows may still be on their way
  session.Received(module.CounterReplies());
  ConfigRecorder::Snapshot snapshot = session.recorder.Take();
  EXPECT_TRUE(snapshot.table_read);
  EXPECT_EQ(snapshot.table_rounds, 1u);
  ModuleConfig config = session.Config();
  EXPECT_EQ(config.event_slots, ConfigOfModule(module).event_slots);
  EXPECT_TRUE(config.event_slots[4].defined);

  // A slot switched off reports itself, and the kept table follows.
  session.Received(module.HandleCommand("$NX,CAT,5,OFF").replies);
  EXPECT_FALSE(session.Config().event_slots[4].enabled);
}

TEST(ConfigRecorder, ARowNotReportedAgainIsGoneAfterTheNextReading) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Sent("$NX,CAT,GET");
  session.Sent("$NX,CAC,GET");
  session.Received(module.TableReplies());
  session.Received(module.CounterReplies());
  ASSERT_TRUE(session.Config().event_slots[1].defined);

  // A module that does not announce its table with "#CUDIR": rows 1, 3, 5 only.
  module.HandleCommand("$NX,CAT,2,DEL");
  std::vector<std::string> rows = module.TableReplies();
  rows.erase(rows.begin());
  session.Sent("$NX,CAT,GET");
  session.Sent("$NX,CAC,GET");
  session.Received(rows);
  EXPECT_TRUE(session.Config().event_slots[1].defined);  // the reading is not complete yet
  session.Received(module.CounterReplies());
  EXPECT_FALSE(session.Config().event_slots[1].defined);
  EXPECT_EQ(session.recorder.Take().table_rounds, 2u);

  // Counters alone, asked for after a new slot, do not end a table reading.
  session.Sent("$NX,CAC,GET");
  session.Received(module.CounterReplies());
  EXPECT_EQ(session.recorder.Take().table_rounds, 2u);
}

TEST(ConfigRecorder, ANewSessionStartsFromNothing) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Sent("$NX,PAR");
  session.Sent("$NX,CAT,GET");
  session.Sent("$NX,CAC,GET");
  session.Received(ConfigurationReplies(module));
  session.Received(module.CounterReplies());
  ASSERT_TRUE(session.recorder.Take().table_read);
  session.recorder.OnSessionEnded(EndReason::kUser);
  ConfigRecorder::Snapshot snapshot = session.recorder.Take();
  EXPECT_FALSE(snapshot.parameters_read || snapshot.table_read);
  EXPECT_EQ(snapshot.record.serial_number[0], '\0');
  EXPECT_EQ(snapshot.record.event_slot[0].row_text[0], '\0');
}

TEST(ConfigRecorder, TheRecordedConfigurationIsTheModules) {
  ModuleModel module = MakeModule();
  RecordedSession session;
  session.Sent("$NX,PAR");
  session.Sent("$NX,CAT,GET");
  session.Sent("$NX,CAC,GET");
  session.Received(ConfigurationReplies(module));
  session.Received(module.CounterReplies());
  ModuleConfig expected = ConfigOfModule(module);
  expected.saved_at.clear();
  EXPECT_EQ(session.Config(), expected);
}

}  // namespace
}  // namespace tavro::testing
