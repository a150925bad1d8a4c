// The recorder, fed the way the link feeds its observers: each line goes through the real reply
// parser into a record, then to the recorder with that record, at a time the test sets.

#include "history/history_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "link/reply_parser.h"

namespace tavro {
namespace {

class Module {
 public:
  Module() : recorder([this] { return now_ms; }) {}

  void Start() {
    state.Clear();
    recorder.OnSessionStarted("127.0.0.140");
  }
  void End() { recorder.OnSessionEnded(EndReason::kModuleClosed); }
  void Receive(const std::string& text) {
    const std::string line = text + "\r\n";
    ReplyParser::ApplyReply(line.c_str(), state);
    recorder.OnLineReceived(line, state);
  }
  // One second of what nxsim sends, with an analogue reply of the given raw readings.
  void Round(const std::string& analogue) {
    Receive("#T,1 03.07 00:01:45");
    Receive(analogue);
    Receive("#B,10,01,111");
    Receive("#I,1,1,0,2,2,1");
    Receive("#S,3,12,5,2");
    now_ms += 1000;
  }

  std::string Shown() {
    std::string serial;
    recorder.Read([&](const std::string& s, const SampleStore&) { serial = s; });
    return serial;
  }
  SampleStore ShownStore() {
    std::string serial;
    SampleStore store;
    recorder.CopyShown(&serial, &store);
    return store;
  }

  int64_t now_ms = 1'700'000'000'000;
  DeviceState state;
  HistoryRecorder recorder;
};

TEST(HistoryRecorderTest, EachReadingReplyIsOneSampleAtItsArrival) {
  Module module;
  module.Start();
  module.Receive("#VER,1,2.10,CL40-100482");
  const int64_t t0 = module.now_ms;
  module.Round("#A,520,462,478,0");
  module.Round("#A,521,463,478,1023");
  const SampleStore store = module.ShownStore();
  EXPECT_EQ(module.Shown(), "CL40-100482");
  for (Reading reading : kReadings) {
    ASSERT_EQ(store.Count(reading), 2u);
    EXPECT_EQ(store.TimeMs(reading, 0), t0);
    EXPECT_EQ(store.TimeMs(reading, 1), t0 + 1000);
  }
  DeviceState want;
  ReplyParser::ApplyReply("#A,521,463,478,1023\r\n", want);
  EXPECT_EQ(store.Value(Series::kVoltage, 1), want.adc_voltage);
  EXPECT_EQ(store.Value(Series::kTemperature1, 1), want.temperature[0]);
  EXPECT_EQ(store.Value(Series::kTemperature2, 1), want.temperature[1]);
  // Both ends of the sensor's scale mean "n/a": kept as a gap, never as -273.
  EXPECT_TRUE(std::isnan(store.Value(Series::kTemperature3, 0)));
  EXPECT_TRUE(std::isnan(store.Value(Series::kTemperature3, 1)));
  EXPECT_EQ(store.Value(Series::kRelay1, 0), 1);
  EXPECT_EQ(store.Value(Series::kInput2, 0), 1);
  EXPECT_EQ(store.Value(Series::kGprsStatus, 0), 2);
  EXPECT_EQ(store.Value(Series::kHtclConnections, 0), 12);
  EXPECT_EQ(store.Value(Series::kSmsSent, 1), 2);
}

TEST(HistoryRecorderTest, RepliesThatReportNoReadingAddNoSample) {
  Module module;
  module.Start();
  module.Receive("#VER,1,2.10,CL40-100482");
  const char* const ignored[] = {
      "#T,1 03.07 00:01:45",  // the clock
      "#A,512,1,2",           // three numbers: the parser changes nothing
      "#S,1,2,3",             // an incomplete count
      "#IP,192.168.0.101",
      "#CAT,3,1,T,10,1,1,0",
      "#AX",
      "garbage",
  };
  for (const char* line : ignored) module.Receive(line);
  const SampleStore store = module.ShownStore();
  EXPECT_TRUE(store.Empty());
  // "#B," and "#I," always write their first field, so each is a sample even when cut short.
  module.Receive("#B,12,01,010");
  module.Receive("#I,1");
  const SampleStore after = module.ShownStore();
  EXPECT_EQ(after.Count(Reading::kStates), 1u);
  EXPECT_EQ(after.Count(Reading::kGsm), 1u);
  EXPECT_EQ(after.Value(Series::kRelay1, 0), 0);  // a bad digit voids the relays
}

TEST(HistoryRecorderTest, SamplesBeforeTheSerialNumberJoinItsHistory) {
  Module module;
  module.Start();
  const int64_t t0 = module.now_ms;
  module.Round("#A,520,462,478,0");
  module.Round("#A,521,462,478,0");
  // The module has not named itself yet: nothing to show.
  EXPECT_TRUE(module.ShownStore().Empty());
  const uint64_t before = module.recorder.revision();
  module.Receive("#VER,1,2.10,CL40-100482");
  EXPECT_GT(module.recorder.revision(), before);
  module.Round("#A,522,462,478,0");
  const SampleStore store = module.ShownStore();
  ASSERT_EQ(store.Count(Reading::kAnalogue), 3u);
  EXPECT_EQ(store.TimeMs(Reading::kAnalogue, 0), t0);
  EXPECT_EQ(store.TimeMs(Reading::kAnalogue, 2), t0 + 2000);
  EXPECT_EQ(store.segment_count(), 1u);
  // A repeated "#VER," (after a settings change) changes nothing.
  module.Receive("#VER,1,2.10,CL40-100482");
  module.Round("#A,523,462,478,0");
  EXPECT_EQ(module.ShownStore().Count(Reading::kAnalogue), 4u);
  EXPECT_EQ(module.ShownStore().segment_count(), 1u);
}

TEST(HistoryRecorderTest, TheSameModuleContinuesAnotherStartsAFreshHistory) {
  Module module;
  auto session = [&](const std::string& serial, int rounds) {
    module.Start();
    module.Round("#A,520,462,478,0");
    module.Receive("#VER,1,2.10," + serial);
    for (int i = 1; i < rounds; ++i) module.Round("#A,520,462,478,0");
    module.End();
    module.now_ms += 60'000;  // the user reconnects a minute later
  };
  session("CL40-100482", 3);
  session("CL40-100482", 2);
  SampleStore first = module.ShownStore();
  EXPECT_EQ(module.Shown(), "CL40-100482");
  ASSERT_EQ(first.Count(Reading::kAnalogue), 5u);
  EXPECT_EQ(first.segment_count(), 2u);
  EXPECT_EQ(first.SegmentOf(Reading::kAnalogue, 2), 1u);
  EXPECT_EQ(first.SegmentOf(Reading::kAnalogue, 3), 2u);
  // The gap shows: the two sessions' lines do not join.
  std::vector<PlotPoint> points;
  first.Decimate(Series::kVoltage, first.FirstTimeMs(), first.LastTimeMs(), 500, points);
  EXPECT_EQ(std::count_if(points.begin(), points.end(),
                          [](const PlotPoint& p) { return std::isnan(p.value); }),
            1);

  session("CL40-200001", 2);
  EXPECT_EQ(module.Shown(), "CL40-200001");
  const SampleStore other = module.ShownStore();
  EXPECT_EQ(other.Count(Reading::kAnalogue), 2u);
  EXPECT_EQ(other.segment_count(), 1u);

  session("CL40-100482", 1);
  EXPECT_EQ(module.Shown(), "CL40-100482");
  const SampleStore back = module.ShownStore();
  EXPECT_EQ(back.Count(Reading::kAnalogue), 6u);
  EXPECT_EQ(back.segment_count(), 3u);
  EXPECT_EQ(module.recorder.Serials(), (std::vector<std::string>{"CL40-100482", "CL40-200001"}));
}

TEST(HistoryRecorderTest, AModuleThatNeverNamesItselfIsKeptUnderNoSerial) {
  Module module;
  module.Start();
  module.Round("#A,520,462,478,0");
  module.End();
  EXPECT_EQ(module.recorder.Serials(), std::vector<std::string>{""});
  EXPECT_EQ(module.ShownStore().Count(Reading::kAnalogue), 1u);
  // A reply the receive thread parses after the end still counts.
  module.Receive("#A,521,462,478,0");
  EXPECT_EQ(module.ShownStore().Count(Reading::kAnalogue), 2u);

  // A long session without "#VER," is not held back for ever.
  Module silent;
  silent.Start();
  for (size_t i = 0; i < HistoryRecorder::kMaxWaiting / 4 + 1; ++i) silent.Round("#A,1,2,3,4");
  EXPECT_FALSE(silent.ShownStore().Empty());
  // Naming itself later sends what follows to the real history.
  silent.Receive("#VER,1,2.10,LATE-1");
  silent.Round("#A,1,2,3,4");
  EXPECT_EQ(silent.Shown(), "LATE-1");
  EXPECT_EQ(silent.ShownStore().Count(Reading::kAnalogue), 1u);
}

// The link calls from its threads while the window reads: every sample arrives, none is torn.
TEST(HistoryRecorderTest, ReadsWhileTheLinkWrites) {
  Module module;
  module.Start();
  module.Receive("#VER,1,2.10,CL40-100482");
  std::thread link([&] {
    for (int i = 0; i < 20000; ++i) module.Receive("#S," + std::to_string(i) + ",0,0,0");
  });
  size_t seen = 0;
  while (seen < 20000) {
    module.recorder.Read([&](const std::string&, const SampleStore& store) {
      seen = store.Count(Reading::kCounters);
      if (seen > 0) {
        EXPECT_EQ(store.Value(Series::kCallsReceived, seen - 1), double(seen - 1));
      }
    });
  }
  link.join();
}

}  // namespace
}  // namespace tavro
