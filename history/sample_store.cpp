/*
 * Stores samples as parallel columns, one group per reading, and answers index, time and segment
 * queries on them. Append is the one way in: it forces the time to be no earlier than the last,
 * notes a segment start if one is due, then pushes one entry to the group's time column and one to
 * each of its value columns. One index therefore addresses the same sample in all columns of a
 * group, and the binary searches can rely on sorted times. The current segment number and the
 * latest time are shared by all four groups, while indices and segment starts belong to one group.
 */
#include "history/sample_store.h"

#include <cmath>
#include <limits>
#include <map>
#include <type_traits>

namespace tavro {

namespace {

// Floating columns take the value as it is, so NaN survives there. Integer columns have no NaN and
// store 0 instead. Clamping has to come before the cast, because casting an out-of-range double to
// an integer is undefined: for a byte column 300 becomes 255 and -1 becomes 0.
template <typename T>
T Narrow(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    // The record's fields already fit; a value that does not (a corrupt one) is clamped rather
    // than wrapped.
    if (std::isnan(value)) return 0;
    return static_cast<T>(
        std::clamp<double>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
}

}  // namespace

// The number of columns is fixed here and Append loops over it, so SeriesCountOf must cover each
// column index that InfoOf hands out.
SampleStore::SampleStore() {
  analogue_.values.resize(SeriesCountOf(Reading::kAnalogue));
  states_.values.resize(SeriesCountOf(Reading::kStates));
  gsm_.values.resize(SeriesCountOf(Reading::kGsm));
  counters_.values.resize(SeriesCountOf(Reading::kCounters));
}

void SampleStore::Append(Reading reading, int64_t time_ms, std::span<const double> values) {
  // The latest time is common to all readings: after a states sample at 5000, an analogue sample
  // stamped 4200 is stored as 5000.
  time_ms = std::max(time_ms, latest_ms_);
  latest_ms_ = time_ms;
  auto append = [&](auto& group) {
    // A start is noted when the group gets its first sample of the segment, so a reading that
    // stayed silent in a segment has no entry for it. This must run before the push below, while
    // the size still equals the new sample's index.
    if (group.segment_starts.empty() || group.segment_starts.back().second != current_segment_) {
      group.segment_starts.emplace_back(group.time.size(), current_segment_);
    }
    group.time.PushBack(time_ms);
    using T = typename std::decay_t<decltype(group.values[0])>::value_type;
    for (size_t k = 0; k < group.values.size(); ++k) {
      // Missing values are filled with 0 and surplus ones ignored, which keeps the columns as long
      // as the time column.
      group.values[k].PushBack(Narrow<T>(k < values.size() ? values[k] : 0.0));
    }
  };
  switch (reading) {
    case Reading::kAnalogue:
      append(analogue_);
      break;
    case Reading::kStates:
      append(states_);
      break;
    case Reading::kGsm:
      append(gsm_);
      break;
    case Reading::kCounters:
      append(counters_);
      break;
  }
  segment_used_ = true;
}

// Only the number moves on here; each group picks it up at its next Append. Two calls in a row
// advance it once, so no segment number is skipped.
void SampleStore::StartSegment() {
  if (!segment_used_) return;
  ++current_segment_;
  segment_used_ = false;
}

const ChunkedColumn<int64_t>& SampleStore::Times(Reading reading) const {
  switch (reading) {
    case Reading::kAnalogue:
      return analogue_.time;
    case Reading::kStates:
      return states_.time;
    case Reading::kGsm:
      return gsm_.time;
    case Reading::kCounters:
      break;
  }
  return counters_.time;
}

const std::vector<std::pair<size_t, uint32_t>>& SampleStore::SegmentStarts(Reading reading) const {
  switch (reading) {
    case Reading::kAnalogue:
      return analogue_.segment_starts;
    case Reading::kStates:
      return states_.segment_starts;
    case Reading::kGsm:
      return gsm_.segment_starts;
    case Reading::kCounters:
      break;
  }
  return counters_.segment_starts;
}

size_t SampleStore::Count(Reading reading) const {
  return Times(reading).size();
}

bool SampleStore::Empty() const {
  for (Reading reading : kReadings) {
    if (Count(reading) > 0) return false;
  }
  return true;
}

int64_t SampleStore::TimeMs(Reading reading, size_t index) const {
  return Times(reading)[index];
}

double SampleStore::Value(Series series, size_t index) const {
  const SeriesInfo& info = InfoOf(series);
  switch (info.reading) {
    case Reading::kAnalogue:
      return analogue_.values[info.column][index];
    case Reading::kStates:
      return states_.values[info.column][index];
    case Reading::kGsm:
      return gsm_.values[info.column][index];
    case Reading::kCounters:
      break;
  }
  return counters_.values[info.column][index];
}

// Finds the first start beyond the index and steps back one. With starts (0, 1) and (5, 3), index
// 4 gives segment 1 and index 5 gives segment 3. The result is 0 only while the reading has no
// samples.
uint32_t SampleStore::SegmentOf(Reading reading, size_t index) const {
  const auto& starts = SegmentStarts(reading);
  auto after = std::upper_bound(starts.begin(), starts.end(), index,
                                [](size_t i, const auto& start) { return i < start.first; });
  return after == starts.begin() ? 0 : std::prev(after)->second;
}

int64_t SampleStore::FirstTimeMs() const {
  int64_t first = 0;
  bool any = false;
  for (Reading reading : kReadings) {
    const auto& times = Times(reading);
    if (times.empty()) continue;
    // The times are sorted, so the first entry of each reading is enough. The flag is needed
    // because 0 could itself be a stored time.
    first = any ? std::min(first, times[0]) : times[0];
    any = true;
  }
  return first;
}

int64_t SampleStore::LastTimeMs() const {
  return Empty() ? 0 : latest_ms_;
}

// Merges the readings' spans by segment number, then pairs neighbours in the map's ascending
// order. If segment 1 runs 1000 to 4000 in one reading and 1500 to 4200 in another, and segment 2
// begins at 9000, the gap is (4200, 9000).
std::vector<std::pair<int64_t, int64_t>> SampleStore::SessionGaps() const {
  // First and last sample time of each segment over all readings, by segment number.
  std::map<uint32_t, std::pair<int64_t, int64_t>> spans;
  for (Reading reading : kReadings) {
    const auto& times = Times(reading);
    const auto& starts = SegmentStarts(reading);
    for (size_t k = 0; k < starts.size(); ++k) {
      const size_t end = k + 1 < starts.size() ? starts[k + 1].first : times.size();
      const int64_t first = times[starts[k].first];
      // A start is stored together with its first sample, so the stretch holds at least one entry
      // and end - 1 is valid.
      const int64_t last = times[end - 1];
      auto [span, added] = spans.try_emplace(starts[k].second, first, last);
      if (!added) {
        span->second.first = std::min(span->second.first, first);
        span->second.second = std::max(span->second.second, last);
      }
    }
  }
  std::vector<std::pair<int64_t, int64_t>> gaps;
  for (auto it = spans.begin(); it != spans.end() && std::next(it) != spans.end(); ++it) {
    gaps.emplace_back(it->second.second, std::next(it)->second.first);
  }
  return gaps;
}

// First index whose time is not before the one given, or the count if there is none. For times 10,
// 20, 20, 30 and a search for 20 this gives 1, where UpperBound gives 3.
size_t SampleStore::LowerBound(Reading reading, int64_t time_ms) const {
  const auto& times = Times(reading);
  size_t lo = 0, hi = times.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (times[mid] < time_ms) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

size_t SampleStore::UpperBound(Reading reading, int64_t time_ms) const {
  const auto& times = Times(reading);
  size_t lo = 0, hi = times.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (times[mid] <= time_ms) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

size_t SampleStore::IndexAtOrBefore(Reading reading, int64_t time_ms) const {
  const size_t count = Count(reading);
  if (count == 0) return count;
  const size_t after = UpperBound(reading, time_ms);
  return after == 0 ? 0 : after - 1;
}

size_t SampleStore::NearestIndex(Reading reading, int64_t time_ms) const {
  const size_t count = Count(reading);
  if (count == 0) return count;
  const auto& times = Times(reading);
  const size_t after = LowerBound(reading, time_ms);
  if (after == 0) return 0;
  if (after == count) return count - 1;
  // Both neighbours exist after the two checks above. A tie goes to the earlier sample: between
  // 1000 and 2000, time 1500 picks the first and 1501 the second.
  return time_ms - times[after - 1] <= times[after] - time_ms ? after - 1 : after;
}

// Sets exactly one of the reader's pointers; the reader finds its column by testing which one is
// not null.
SampleStore::SeriesReader SampleStore::ReaderOf(Series series) const {
  const SeriesInfo& info = InfoOf(series);
  SeriesReader reader;
  switch (info.reading) {
    case Reading::kAnalogue:
      reader.floats_ = &analogue_.values[info.column];
      break;
    case Reading::kStates:
      reader.bytes_ = &states_.values[info.column];
      break;
    case Reading::kGsm:
      reader.bytes_ = &gsm_.values[info.column];
      break;
    case Reading::kCounters:
      reader.integers_ = &counters_.values[info.column];
      break;
  }
  return reader;
}

void SampleStore::Decimate(Series series, int64_t from_ms, int64_t to_ms, int columns,
                           std::vector<PlotPoint>& out) const {
  const SeriesInfo& info = InfoOf(series);
  // Generic because the groups differ in element type. It supplies the two ways of reading that
  // DecimateWith needs: a scan over whole stretches, and single reads for the few points kept.
  auto decimate = [&](const auto& group) {
    const auto& column = group.values[info.column];
    auto value_at = [&](size_t i) { return static_cast<double>(column[i]); };
    // The samples of a stretch lie in one or two chunks: scan them as plain arrays.
    auto scan = [&](size_t from, size_t to, ColumnRun& run) {
      column.ForEachSpan(from, to, [&](const auto* values, size_t count, size_t index) {
        for (size_t k = 0; k < count; ++k) {
          // Take refuses at the first NaN, which blanks the pixel column whatever follows, so the
          // rest need not be read.
          if (!run.Take(index + k, static_cast<double>(values[k]))) return false;
        }
        return true;
      });
    };
    DecimateWith(info.reading, value_at, scan, from_ms, to_ms, columns, out);
  };
  switch (info.reading) {
    case Reading::kAnalogue:
      return decimate(analogue_);
    case Reading::kStates:
      return decimate(states_);
    case Reading::kGsm:
      return decimate(gsm_);
    case Reading::kCounters:
      return decimate(counters_);
  }
}

size_t SampleStore::MemoryBytes() const {
  size_t bytes = 0;
  auto add = [&](const auto& group) {
    bytes += group.time.MemoryBytes();
    // Counts the column objects themselves; what each of them holds is added in the next step.
    bytes += group.values.capacity() * sizeof(group.values[0]);
    for (const auto& column : group.values) bytes += column.MemoryBytes();
    bytes += group.segment_starts.capacity() * sizeof(group.segment_starts[0]);
  };
  add(analogue_);
  add(states_);
  add(gsm_);
  add(counters_);
  return bytes;
}

}  // namespace tavro
