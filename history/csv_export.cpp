#include "history/csv_export.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "link/cp1251.h"

namespace tavro {

namespace {

// Replies this close after the first of a row may share it.
constexpr int64_t kRoundMs = 1000;

void AppendNumber(std::string& row, double value, bool is_float) {
  if (std::isnan(value)) return;  // no value: an empty cell, which spreadsheets read as such
  char text[32];
  std::to_chars_result result;
  if (is_float) {
    // Shortest text that reads back as the same float: exactly the value the record held.
    result = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  } else {
    result = std::to_chars(text, text + sizeof text, static_cast<int64_t>(value));
  }
  row.append(text, result.ptr);
}

// One row of the table: which sample of each reading it holds.
struct Row {
  int64_t time_ms = 0;
  size_t session = 0;
  std::array<std::optional<size_t>, kReadingCount> sample{};
};

void WriteRow(std::ostream& out, const SampleStore& store, const Row& row) {
  std::string text = FormatIsoTime(row.time_ms);
  text += ',';
  text += std::to_string(row.session);
  for (const SeriesInfo& info : AllSeries()) {
    text += ',';
    const std::optional<size_t>& index = row.sample[static_cast<size_t>(info.reading)];
    if (!index) continue;
    AppendNumber(text, store.Value(info.series, *index), info.reading == Reading::kAnalogue);
  }
  out << text << "\r\n";
}

}  // namespace

std::string FormatIsoTime(int64_t time_ms) {
  int64_t seconds = time_ms / 1000;
  int64_t millis = time_ms % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  const long offset_minutes = local.tm_gmtoff / 60;
  const long offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis), offset_minutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

void WriteCsv(std::ostream& out, const SampleStore& store) {
  std::string header = "time,session";
  for (const SeriesInfo& info : AllSeries()) {
    header += ',';
    header += info.csv_name;
  }
  out << header << "\r\n";

  // Merge the readings by time; replies that arrived in the same millisecond keep the order in
  // which the module sends them each second.
  std::array<size_t, kReadingCount> next{};
  std::optional<Row> row;
  for (;;) {
    int best = -1;
    for (size_t r = 0; r < kReadingCount; ++r) {
      const Reading reading = kReadings[r];
      if (next[r] >= store.Count(reading)) continue;
      if (best < 0 || store.TimeMs(reading, next[r]) <
                          store.TimeMs(kReadings[best], next[static_cast<size_t>(best)])) {
        best = static_cast<int>(r);
      }
    }
    if (best < 0) break;
    const Reading reading = kReadings[static_cast<size_t>(best)];
    const size_t slot = static_cast<size_t>(reading);
    const size_t index = next[static_cast<size_t>(best)]++;
    const int64_t time_ms = store.TimeMs(reading, index);
    const size_t session = store.SegmentOf(reading, index);
    if (row &&
        (row->session != session || row->sample[slot] || time_ms - row->time_ms >= kRoundMs)) {
      WriteRow(out, store, *row);
      row.reset();
    }
    if (!row) row = Row{time_ms, session, {}};
    row->sample[slot] = index;
  }
  if (row) WriteRow(out, store, *row);
}

std::string CsvFileName(const std::string& serial, int64_t time_ms) {
  std::string name = "history-";
  for (char c : Cp1251ToUtf8(serial)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool unfit = byte < 0x20 || byte == 0x7f ||
                       std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    name += unfit ? '_' : c;
  }
  if (!serial.empty()) name += '-';
  // The date part of the ISO time: "2026-12-16".
  name += FormatIsoTime(time_ms).substr(0, 10);
  return name + ".csv";
}

}  // namespace tavro
