#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "history/chunked_column.h"
#include "history/series.h"

namespace tavro {

// One point to draw: seconds since the epoch and a value; a NaN value breaks the line there.
struct PlotPoint {
  double time_s;
  double value;
};

// The samples of one module, column by column: per reading a column of arrival times
// (milliseconds since the epoch, never decreasing) and one column per series, in the narrowest
// type that holds what the module sends (temperatures and voltage as the record's floats, one-digit
// states as bytes, counters as 32-bit integers). A temperature the module reports as unavailable
// is kept as NaN.
//
// The samples fall into segments: one per session with the module. Lines never join across a
// segment's start, so a reconnect shows as a gap.
//
// Not thread-safe: HistoryRecorder guards it.
class SampleStore {
 public:
  SampleStore();

  // Adds one sample of `reading`: its values in the order of the reading's series (as many as
  // SeriesCountOf(reading)). A time before the store's latest is raised to it, so that the time
  // columns stay sorted when the system clock is set back.
  void Append(Reading reading, int64_t time_ms, std::span<const double> values);

  // The next sample of every reading begins a new segment. Does nothing while the current
  // segment is still empty.
  void StartSegment();

  size_t Count(Reading reading) const;
  bool Empty() const;
  int64_t TimeMs(Reading reading, size_t index) const;
  double Value(Series series, size_t index) const;
  // The number of the segment (1, 2, ...) that holds the sample.
  uint32_t SegmentOf(Reading reading, size_t index) const;
  uint32_t segment_count() const { return current_segment_; }

  // Earliest and latest sample time over all readings; both 0 for an empty store.
  int64_t FirstTimeMs() const;
  int64_t LastTimeMs() const;

  // The stretches of time between two segments: from the last sample of one (any reading) to
  // the first sample of the next.
  std::vector<std::pair<int64_t, int64_t>> SessionGaps() const;

  // Index of the last sample at or before `time_ms`, or of the first sample when there is none;
  // Count() for an empty reading.
  size_t IndexAtOrBefore(Reading reading, int64_t time_ms) const;
  // Index of the sample nearest to `time_ms`; Count() for an empty reading.
  size_t NearestIndex(Reading reading, int64_t time_ms) const;

  // Reads one series by index without looking up its column each time; valid while the store
  // is neither changed nor moved.
  class SeriesReader {
   public:
    double operator()(size_t index) const {
      if (floats_ != nullptr) return (*floats_)[index];
      if (bytes_ != nullptr) return (*bytes_)[index];
      return (*integers_)[index];
    }

   private:
    friend class SampleStore;
    const ChunkedColumn<float>* floats_ = nullptr;
    const ChunkedColumn<uint8_t>* bytes_ = nullptr;
    const ChunkedColumn<int32_t>* integers_ = nullptr;
  };
  SeriesReader ReaderOf(Series series) const;

  // The points that draw `series` over [from_ms, to_ms] on `columns` pixel columns: for each
  // column the first, lowest, highest and last sample (so the drawn line is the one all the
  // samples would give at that width), plus the sample just outside each end so that lines run
  // to the edges. A NaN sample blanks its whole column, so an unavailable reading stays visible
  // as a gap at any zoom; a segment start puts a NaN point between the two segments.
  void Decimate(Series series, int64_t from_ms, int64_t to_ms, int columns,
                std::vector<PlotPoint>& out) const;
  // The same for a value worked out from one sample of a reading, such as a lane state.
  template <typename ValueAt>
  void DecimateBy(Reading reading, ValueAt value_at, int64_t from_ms, int64_t to_ms, int columns,
                  std::vector<PlotPoint>& out) const;

  // Heap bytes held, reserve included.
  size_t MemoryBytes() const;

 private:
  template <typename T>
  struct Group {
    ChunkedColumn<int64_t> time;
    std::vector<ChunkedColumn<T>> values;
    // Index of each segment's first sample with the segment's number, in order.
    std::vector<std::pair<size_t, uint32_t>> segment_starts;
  };

  // What one stretch of a pixel column holds: the run of drawable samples, or a blank.
  struct ColumnRun {
    size_t first = 0, low = 0, high = 0, last = 0;
    double low_value = 0, high_value = 0;
    bool any = false;
    bool blank = false;
    size_t blank_index = 0;

    // Takes sample `index`; false once the stretch is blank (nothing more to look at).
    bool Take(size_t index, double value) {
      if (std::isnan(value)) {
        blank = true;
        blank_index = index;
        return false;
      }
      if (!any) {
        any = true;
        first = low = high = index;
        low_value = high_value = value;
      } else if (value < low_value) {
        low = index;
        low_value = value;
      } else if (value > high_value) {
        high = index;
        high_value = value;
      }
      last = index;
      return true;
    }
  };

  // The decimation itself. `scan(from, to, run)` feeds the samples [from, to) into the run;
  // `value_at(i)` reads one sample for the points kept.
  template <typename ValueAt, typename Scan>
  void DecimateWith(Reading reading, ValueAt value_at, Scan scan, int64_t from_ms, int64_t to_ms,
                    int columns, std::vector<PlotPoint>& out) const;

  const ChunkedColumn<int64_t>& Times(Reading reading) const;
  const std::vector<std::pair<size_t, uint32_t>>& SegmentStarts(Reading reading) const;
  size_t LowerBound(Reading reading, int64_t time_ms) const;
  size_t UpperBound(Reading reading, int64_t time_ms) const;

  Group<float> analogue_;
  Group<uint8_t> states_;
  Group<uint8_t> gsm_;
  Group<int32_t> counters_;
  uint32_t current_segment_ = 1;
  bool segment_used_ = false;
  int64_t latest_ms_ = 0;
};

template <typename ValueAt>
void SampleStore::DecimateBy(Reading reading, ValueAt value_at, int64_t from_ms, int64_t to_ms,
                             int columns, std::vector<PlotPoint>& out) const {
  auto scan = [&](size_t from, size_t to, ColumnRun& run) {
    for (size_t k = from; k < to && run.Take(k, value_at(k)); ++k) {
    }
  };
  DecimateWith(reading, value_at, scan, from_ms, to_ms, columns, out);
}

template <typename ValueAt, typename Scan>
void SampleStore::DecimateWith(Reading reading, ValueAt value_at, Scan scan, int64_t from_ms,
                               int64_t to_ms, int columns, std::vector<PlotPoint>& out) const {
  out.clear();
  const ChunkedColumn<int64_t>& times = Times(reading);
  const size_t count = times.size();
  if (count == 0 || columns <= 0 || to_ms <= from_ms) return;
  // From the last sample at or before the range to the first one after it.
  const size_t lo = UpperBound(reading, from_ms);
  const size_t hi = UpperBound(reading, to_ms);
  const size_t first = lo > 0 ? lo - 1 : 0;
  const size_t end = hi < count ? hi + 1 : count;
  if (first >= end) return;

  const auto& starts = SegmentStarts(reading);
  auto next_start = starts.begin();
  while (next_start != starts.end() && next_start->first <= first) ++next_start;

  const double columns_per_ms = static_cast<double>(columns) / static_cast<double>(to_ms - from_ms);
  auto column_of = [&](int64_t t) {
    const double c = static_cast<double>(t - from_ms) * columns_per_ms;
    if (c < 0) return 0;
    if (c >= columns) return columns - 1;
    return static_cast<int>(c);
  };
  auto seconds = [](int64_t ms) { return static_cast<double>(ms) / 1000.0; };

  ColumnRun run;
  auto flush = [&] {
    if (run.blank) {
      out.push_back({seconds(times[run.blank_index]), std::nan("")});
    } else if (run.any) {
      size_t order[4] = {run.first, run.low, run.high, run.last};
      std::sort(order, order + 4);
      for (size_t k = 0; k < 4; ++k) {
        if (k == 0 || order[k] != order[k - 1]) {
          out.push_back({seconds(times[order[k]]), value_at(order[k])});
        }
      }
    }
    run = ColumnRun{};
  };

  // Column by column: the column's end is found by a binary search on the times, and its
  // samples are scanned without looking at their times.
  for (size_t i = first; i < end;) {
    const int column = column_of(times[i]);
    size_t left = i + 1, right = end;
    while (left < right) {
      const size_t mid = left + (right - left) / 2;
      if (column_of(times[mid]) > column) {
        right = mid;
      } else {
        left = mid + 1;
      }
    }
    const size_t column_end = left;
    for (size_t k = i; k < column_end;) {
      if (next_start != starts.end() && next_start->first == k) {
        flush();
        const int64_t before = times[k - 1];
        out.push_back({seconds(before + (times[k] - before) / 2), std::nan("")});
        ++next_start;
      }
      const size_t stretch_end = next_start != starts.end() && next_start->first < column_end
                                     ? next_start->first
                                     : column_end;
      if (!run.blank) scan(k, stretch_end, run);
      k = stretch_end;
    }
    flush();
    i = column_end;
  }
}

}  // namespace tavro
