// The sample store: exact storage per reading, sorted times, segments, look-ups and the
// decimation to pixel columns, checked against a brute-force reference.

#include "history/sample_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tavro {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values must come in the order of the reading's series, one for each: four for analogue and
// counters, seven for states, five for GSM.
void Add(SampleStore& store, Reading reading, int64_t time_ms, std::vector<double> values) {
  store.Append(reading, time_ms, values);
}

// The expected values start as float or int32_t, and the comparison as double is exact. A counter
// kept as float would fail here, since 2147483647 would round to 2147483648. Each reading is
// appended once, so index 0 is valid for all four although their times differ.
TEST(SampleStoreTest, KeepsEachReadingsValuesExactlyAndApart) {
  SampleStore store;
  const float temperature = 23.456789f;
  const float voltage = 12.626080f;
  Add(store, Reading::kAnalogue, 1000, {temperature, kNaN, -40.5f, voltage});
  Add(store, Reading::kStates, 1001, {1, 0, 0, 1, 1, 0, 1});
  Add(store, Reading::kGsm, 1002, {1, 0, 8, 2, 1});
  Add(store, Reading::kCounters, 1003,
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0, -25536});

  struct Case {
    Series series;
    double want;
  };
  const Case cases[] = {
      {Series::kTemperature1, temperature},
      {Series::kTemperature3, -40.5},
      {Series::kVoltage, voltage},
      {Series::kRelay1, 1},
      {Series::kRelay2, 0},
      {Series::kInput2, 1},
      {Series::kCircuit2, 0},
      {Series::kCircuit3, 1},
      {Series::kGsmEnabled, 1},
      {Series::kGprsEnabled, 0},
      {Series::kGsmStatus, 8},
      {Series::kGprsStatus, 2},
      {Series::kErrorCode, 1},
      {Series::kCallsReceived, std::numeric_limits<int32_t>::max()},
      {Series::kHtclConnections, std::numeric_limits<int32_t>::min()},
      {Series::kSmsSent, -25536},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.Value(c.series, 0), c.want) << InfoOf(c.series).csv_name;
  }
  // NaN is unequal even to itself, so this value can't stand in the table above, which compares
  // with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(store.Value(Series::kTemperature2, 0)));
  for (Reading reading : kReadings) EXPECT_EQ(store.Count(reading), 1u);
  EXPECT_EQ(store.TimeMs(Reading::kGsm, 0), 1002);
  // The first and last times span all readings: 1000 comes from the analogue sample, 1003 from the
  // counters.
  EXPECT_EQ(store.FirstTimeMs(), 1000);
  EXPECT_EQ(store.LastTimeMs(), 1003);
}

TEST(SampleStoreTest, ValuesSurviveChunkBoundaries) {
  SampleStore store;
  // Three full chunks and a fourth holding only seven samples, so growth past a full chunk and a
  // partly filled last chunk are both covered.
  const size_t count = 3 * ChunkedColumn<int>::kChunkSize + 7;
  for (size_t i = 0; i < count; ++i) {
    Add(store, Reading::kCounters, static_cast<int64_t>(i) * 10, {double(i), -double(i), 0, 1});
  }
  ASSERT_EQ(store.Count(Reading::kCounters), count);
  // The picks sit around the joins: the first sample, the last slot of the first chunk, the first
  // slot of the second, the second slot of the third, and the last sample, in slot 6 of the
  // fourth.
  for (size_t i : {size_t{0}, ChunkedColumn<int>::kChunkSize - 1, ChunkedColumn<int>::kChunkSize,
                   2 * ChunkedColumn<int>::kChunkSize + 1, count - 1}) {
    EXPECT_EQ(store.Value(Series::kCallsReceived, i), double(i));
    EXPECT_EQ(store.Value(Series::kHtclConnections, i), -double(i));
    EXPECT_EQ(store.TimeMs(Reading::kCounters, i), static_cast<int64_t>(i) * 10);
  }
}

// A late time is raised to the newest one already stored in any reading, not just in its own. The
// states sample at 4000 is the first of its kind, yet it is stored as 5000 because an analogue
// sample came before it. Look-ups by time rely on this order.
TEST(SampleStoreTest, TimesNeverGoBackWhenTheClockIsSetBack) {
  SampleStore store;
  Add(store, Reading::kAnalogue, 5000, {1, 2, 3, 4});
  Add(store, Reading::kStates, 4000, {0, 0, 0, 0, 0, 0, 0});
  Add(store, Reading::kAnalogue, 3000, {1, 2, 3, 4});
  Add(store, Reading::kAnalogue, 6000, {1, 2, 3, 4});
  EXPECT_EQ(store.TimeMs(Reading::kStates, 0), 5000);
  EXPECT_EQ(store.TimeMs(Reading::kAnalogue, 1), 5000);
  EXPECT_EQ(store.TimeMs(Reading::kAnalogue, 2), 6000);
}

// A segment number belongs to the whole store, not to one reading, and is used up only when a
// sample follows StartSegment. Five calls therefore yield three segments here.
TEST(SampleStoreTest, SegmentsNumberTheSessionsAcrossReadings) {
  SampleStore store;
  store.StartSegment();  // nothing recorded yet: still segment 1
  Add(store, Reading::kAnalogue, 0, {1, 1, 1, 1});
  Add(store, Reading::kStates, 1, {0, 0, 0, 0, 0, 0, 0});
  store.StartSegment();
  store.StartSegment();  // an empty session leaves no number behind
  Add(store, Reading::kAnalogue, 10, {1, 1, 1, 1});
  store.StartSegment();
  Add(store, Reading::kStates, 20, {0, 0, 0, 0, 0, 0, 0});
  Add(store, Reading::kAnalogue, 21, {1, 1, 1, 1});

  EXPECT_EQ(store.segment_count(), 3u);
  using Gap = std::pair<int64_t, int64_t>;
  // A gap runs from the last sample of any reading before the break to the first of any reading
  // after it. The second one ends at 20, the states sample, not at 21, the analogue sample that
  // follows it.
  EXPECT_EQ(store.SessionGaps(), (std::vector<Gap>{{1, 10}, {10, 20}}));
  EXPECT_EQ(store.SegmentOf(Reading::kAnalogue, 0), 1u);
  EXPECT_EQ(store.SegmentOf(Reading::kAnalogue, 1), 2u);
  EXPECT_EQ(store.SegmentOf(Reading::kAnalogue, 2), 3u);
  EXPECT_EQ(store.SegmentOf(Reading::kStates, 0), 1u);
  // States recorded nothing in segment 2, so its neighbouring samples jump from segment 1 to
  // segment 3.
  EXPECT_EQ(store.SegmentOf(Reading::kStates, 1), 3u);
}

// Times outside the stored range give the end samples: 50 yields index 0 although nothing lies at
// or before it, and 1000 yields index 2. A tie goes to the earlier sample, so 150 is nearest to
// 100 while 151 is nearest to 200.
TEST(SampleStoreTest, FindsTheSampleAtOrBeforeAndTheNearest) {
  SampleStore store;
  for (int64_t t : {100, 200, 300}) Add(store, Reading::kStates, t, {0, 0, 0, 0, 0, 0, 0});
  struct Case {
    int64_t time;
    size_t at_or_before;
    size_t nearest;
  };
  const Case cases[] = {{50, 0, 0},  {100, 0, 0}, {149, 0, 0}, {150, 0, 0},
                        {151, 0, 1}, {200, 1, 1}, {299, 1, 2}, {1000, 2, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(store.IndexAtOrBefore(Reading::kStates, c.time), c.at_or_before) << c.time;
    EXPECT_EQ(store.NearestIndex(Reading::kStates, c.time), c.nearest) << c.time;
  }
  // With no samples the result 0 is no valid index, so a caller has to check Count() before using
  // it.
  EXPECT_EQ(store.NearestIndex(Reading::kGsm, 100), 0u);  // empty: Count()
  EXPECT_EQ(store.IndexAtOrBefore(Reading::kGsm, 100), 0u);
}

// --- Decimation -----------------------------------------------------------------------------

std::vector<PlotPoint> Decimate(const SampleStore& store, Series series, int64_t from, int64_t to,
                                int columns) {
  std::vector<PlotPoint> out;
  store.Decimate(series, from, to, columns, out);
  return out;
}

TEST(SampleStoreTest, DecimationKeepsEverySampleWhenThereIsRoom) {
  SampleStore store;
  for (int i = 0; i < 20; ++i) {
    Add(store, Reading::kAnalogue, 1000 * i, {20.0 + i, 0, 0, 12.0 - i * 0.25});
  }
  // 5.5 s to 10 s on 100 columns: samples 6..10, plus 5 and 11 so that the line runs to the
  // edges.
  const auto points = Decimate(store, Series::kVoltage, 5500, 10000, 100);
  ASSERT_EQ(points.size(), 7u);
  for (size_t k = 0; k < points.size(); ++k) {
    const int i = static_cast<int>(k) + 5;
    EXPECT_DOUBLE_EQ(points[k].time_s, i);
    EXPECT_DOUBLE_EQ(points[k].value, 12.0 - i * 0.25);
  }
}

// Per pixel column the drawn points must hold the column's first, lowest, highest and last sample
// and nothing else, in time order: then the line looks as if every sample had been drawn.
TEST(SampleStoreTest, DecimationMatchesTheColumnsFirstLowHighAndLast) {
  SampleStore store;
  // A fixed seed keeps the random walk repeatable from run to run.
  std::mt19937 random(11);
  std::normal_distribution<double> step(0, 0.3);
  double value = 20;
  const int64_t day_ms = 86'400'000;
  for (int64_t t = 0; t < day_ms; t += 1000) {
    value += step(random);
    Add(store, Reading::kAnalogue, t, {value, 0, 0, 0});
  }
  struct Case {
    int64_t from, to;
    int columns;
  };
  // The cases differ in density. A day on 1000 columns puts about 86 samples in each; 300 s on 640
  // columns leaves many columns empty; the last has limits off the whole seconds and columns of
  // about 12.3 s.
  const Case cases[] = {{0, day_ms, 1000}, {3'600'000, 3'900'000, 640}, {12'345, 98'765, 7}};
  for (const Case& c : cases) {
    const auto points = Decimate(store, Series::kTemperature1, c.from, c.to, c.columns);
    ASSERT_FALSE(points.empty());
    // Four points per column at most, plus the two neighbours outside the range.
    EXPECT_LE(points.size(), 4u * c.columns + 2);
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](auto& a, auto& b) { return a.time_s < b.time_s; }));

    // Reference: every sample from the one before `from` to the one after `to`, by column.
    const size_t count = store.Count(Reading::kAnalogue);
    size_t first = store.IndexAtOrBefore(Reading::kAnalogue, c.from);
    // One step past the last sample inside the range reaches the neighbour after it, and a second
    // makes the end exclusive. The minimum matters for the full day: the last index is 86399, so
    // adding 2 gives 86401 with only 86400 samples stored.
    size_t end = std::min(count, store.IndexAtOrBefore(Reading::kAnalogue, c.to) + 2);
    std::vector<std::vector<size_t>> by_column(c.columns);
    // The clamp puts the outside neighbours into the edge columns. In the last case the sample at
    // 12000 ms gives x of about -0.03 and goes to column 0, while the one at 99000 ms gives about
    // 7.02 and goes to column 6.
    auto column_of = [&](double t_ms) {
      double x = (t_ms - c.from) * c.columns / double(c.to - c.from);
      return std::clamp(static_cast<int>(std::floor(x)), 0, c.columns - 1);
    };
    for (size_t i = first; i < end; ++i) {
      by_column[column_of(store.TimeMs(Reading::kAnalogue, i))].push_back(i);
    }
    std::vector<PlotPoint> want;
    for (const auto& samples : by_column) {
      if (samples.empty()) continue;
      auto value_of = [&](size_t i) { return store.Value(Series::kTemperature1, i); };
      size_t low = samples[0], high = samples[0];
      for (size_t i : samples) {
        // The strict comparisons keep the earliest of equal values, and the decimation must pick
        // the same one for the times to match.
        if (value_of(i) < value_of(low)) low = i;
        if (value_of(i) > value_of(high)) high = i;
      }
      std::vector<size_t> keep = {samples.front(), low, high, samples.back()};
      // Index order is time order. Sorting also brings repeats together for unique, so a column
      // with a single sample yields one point instead of four.
      std::sort(keep.begin(), keep.end());
      keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
      for (size_t i : keep)
        want.push_back({store.TimeMs(Reading::kAnalogue, i) / 1000.0, value_of(i)});
    }
    ASSERT_EQ(points.size(), want.size()) << c.from << ".." << c.to;
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_DOUBLE_EQ(points[k].time_s, want[k].time_s) << k;
      EXPECT_DOUBLE_EQ(points[k].value, want[k].value) << k;
    }
  }
}

TEST(SampleStoreTest, AnUnavailableReadingIsAGapAtAnyZoom) {
  SampleStore store;
  for (int i = 0; i < 3600; ++i) {
    const double t3 = i == 1800 ? kNaN : 25.0;  // one second of "n/a" in an hour
    Add(store, Reading::kAnalogue, 1000LL * i, {20, 21, t3, 12});
  }
  // The columns go from about 360 s wide, with hundreds of samples around the missing one, down to
  // about 0.72 s, narrower than the sample spacing. Comparisons with NaN are false, so a plain
  // search for lowest and highest could pass over the gap.
  for (int columns : {10, 100, 5000}) {
    const auto points = Decimate(store, Series::kTemperature3, 0, 3'599'000, columns);
    size_t gaps = 0;
    for (const PlotPoint& p : points) {
      if (std::isnan(p.value)) {
        ++gaps;
        EXPECT_DOUBLE_EQ(p.time_s, 1800.0);
      } else {
        EXPECT_EQ(p.value, 25.0);
      }
    }
    EXPECT_EQ(gaps, 1u) << columns;
    // The gap's column draws nothing else: the nearest points lie in other columns.
    const double column_s = 3599.0 / columns;
    for (const PlotPoint& p : points) {
      if (!std::isnan(p.value)) {
        EXPECT_NE(static_cast<int>(p.time_s / column_s), static_cast<int>(1800.0 / column_s));
      }
    }
  }
  // A sensor that is never there draws nothing but gaps, never 0.
  SampleStore absent;
  for (int i = 0; i < 100; ++i) Add(absent, Reading::kAnalogue, 1000LL * i, {20, 21, kNaN, 12});
  for (const PlotPoint& p : Decimate(absent, Series::kTemperature3, 0, 99'000, 30)) {
    EXPECT_TRUE(std::isnan(p.value));
  }
}

// The relay is 1 before the break and 0 after it, so a point on the wrong side shows up.
TEST(SampleStoreTest, ASessionBreakSeparatesTheLines) {
  SampleStore store;
  for (int i = 0; i < 10; ++i) Add(store, Reading::kStates, 1000LL * i, {1, 0, 0, 0, 0, 0, 0});
  store.StartSegment();
  for (int i = 20; i < 30; ++i) Add(store, Reading::kStates, 1000LL * i, {0, 0, 0, 0, 0, 0, 0});
  for (int columns : {4, 30, 1000}) {
    const auto points = Decimate(store, Series::kRelay1, 0, 29'000, columns);
    auto gap = std::find_if(points.begin(), points.end(),
                            [](const PlotPoint& p) { return std::isnan(p.value); });
    ASSERT_NE(gap, points.end()) << columns;
    // The last sample before the break is at 9 s and the first after it at 20 s, which puts the
    // gap halfway, at 14.5 s.
    EXPECT_DOUBLE_EQ(gap->time_s, 14.5);  // between the last sample before and the first after
    EXPECT_TRUE(std::all_of(points.begin(), gap, [](auto& p) { return p.value == 1; }));
    // NaN does not equal 0, so this also proves that no second gap follows.
    EXPECT_TRUE(std::all_of(gap + 1, points.end(), [](auto& p) { return p.value == 0; }));
    EXPECT_EQ(points.front().time_s, 0);
    EXPECT_EQ(points.back().time_s, 29);
  }
}

TEST(SampleStoreTest, DecimationOfNothingIsNothing) {
  SampleStore store;
  EXPECT_TRUE(Decimate(store, Series::kVoltage, 0, 1000, 100).empty());
  Add(store, Reading::kAnalogue, 500, {1, 2, 3, 4});
  EXPECT_TRUE(Decimate(store, Series::kVoltage, 0, 1000, 0).empty());
  // An empty range has no width to divide into columns.
  EXPECT_TRUE(Decimate(store, Series::kVoltage, 1000, 1000, 100).empty());
  // The store is not empty here, but its one sample is analogue and the relay belongs to the
  // states reading.
  EXPECT_TRUE(Decimate(store, Series::kRelay1, 0, 1000, 100).empty());
  // One sample far outside the range still gives the line that runs into it.
  ASSERT_EQ(Decimate(store, Series::kVoltage, 10'000, 20'000, 100).size(), 1u);
}

}  // namespace
}  // namespace tavro
