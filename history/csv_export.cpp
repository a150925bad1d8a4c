#include "history/csv_export.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "link/cp1251.h"

namespace tavro {

namespace {

void AppendNumber(std::string& row, double value, bool is_float) {
  if (std::isnan(value)) {
    row += "n/a";
    return;
  }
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

// A comment line must stay one line whatever bytes the module sent.
std::string PrintableSerial(const std::string& serial) {
  std::string text = Cp1251ToUtf8(serial);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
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

void WriteCsv(std::ostream& out, const std::string& serial, const SampleStore& store) {
  out << "# serial number: " << PrintableSerial(serial) << "\r\n";
  std::string row = "time,session";
  for (const SeriesInfo& info : AllSeries()) {
    row += ',';
    row += info.csv_name;
  }
  out << row << "\r\n";

  // Merge the readings by time; replies that arrived in the same millisecond keep the order in
  // which the module sends them each second.
  std::array<size_t, kReadingCount> next{};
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
    const size_t index = next[static_cast<size_t>(best)]++;
    row = FormatIsoTime(store.TimeMs(reading, index));
    row += ',';
    row += std::to_string(store.SegmentOf(reading, index));
    for (const SeriesInfo& info : AllSeries()) {
      row += ',';
      if (info.reading != reading) continue;
      AppendNumber(row, store.Value(info.series, index), reading == Reading::kAnalogue);
    }
    out << row << "\r\n";
  }
}

}  // namespace tavro
