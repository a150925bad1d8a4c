// The CSV export: its exact text, ISO 8601 times in the local zone, a point as the decimal
// separator under any locale, and values that read back to exactly what was stored.

#include "history/csv_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the time zone for the test and restores the previous one.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // Copied into a string at once, because the setenv below may overwrite or free what getenv
    // returned.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    had_ = std::getenv("TZ") != nullptr;
    // The C library takes up a changed TZ for certain only after tzset, so the two calls belong
    // together, here and in the destructor.
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      // A variable that was not set must be removed and not set to an empty text: an empty TZ
      // means UTC, while a missing one means the system's own zone.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Cuts at each CR LF and goes on two characters later: "a\r\nb\r\n" gives "a" and "b" and leaves
  // start at 6, the length of the text. A last line without its CR LF is not returned and fails
  // the check below; a lone LF stays inside its line.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(CsvExportTest, FormatsTimesAsIso8601WithTheLocalOffset) {
  struct Case {
    const char* zone;  // POSIX rules, so no zone database is needed
    int64_t time_ms;
    const char* want;
  };
  // POSIX zones count westwards, so the signs are reversed: "MSK-3" is +03:00 and "EST5" is
  // -05:00. The time of -1 ms checks rounding towards the past: it is second -1 with 999 ms, not
  // second 0 with -1 ms.
  const Case cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00.000+00:00"},
      {"UTC0", 1'700'000'000'123, "2023-11-14T22:13:20.123+00:00"},
      {"MSK-3", 1'700'000'000'005, "2023-11-15T01:13:20.005+03:00"},
      {"IST-5:30", 1'700'000'000'999, "2023-11-15T03:43:20.999+05:30"},
      {"EST5", 1'700'000'000'000, "2023-11-14T17:13:20.000-05:00"},
      {"NST3:30", 1'700'000'000'000, "2023-11-14T18:43:20.000-03:30"},
      {"UTC0", -1, "1969-12-31T23:59:59.999+00:00"},
  };
  for (const Case& c : cases) {
    TimeZone zone(c.zone);
    EXPECT_EQ(FormatIsoTime(c.time_ms), c.want) << c.zone;
  }
}

SampleStore TwoSessions() {
  SampleStore store;
  auto add = [&](Reading reading, int64_t t, std::vector<double> values) {
    store.Append(reading, t, values);
  };
  const int64_t t0 = 1'700'000'000'000;
  // The floats are widened to double here, yet the file must say 23.456789 and not the longer
  // digits of that double. The NaN must become an empty cell.
  add(Reading::kAnalogue, t0, {23.456789f, 22.5f, kNaN, 12.626080f});
  add(Reading::kStates, t0, {1, 0, 0, 1, 1, 1, 0});
  // One millisecond after the first two replies, so still the same round: all four readings end up
  // in one row.
  add(Reading::kGsm, t0 + 1, {1, 1, 0, 2, 2});
  add(Reading::kCounters, t0 + 1, {3, 12, 5, -2});
  store.StartSegment();
  // In this session the states come first and the analogue values half a second later. The row
  // takes the time of the first, 22:14:20.000, and keeps the column order of the header; the
  // readings that never came leave empty cells.
  add(Reading::kStates, t0 + 60'000, {0, 0, 0, 1, 1, 1, 1});
  add(Reading::kAnalogue, t0 + 60'500, {-40.25f, 22.5f, 100, 0});
  return store;
}

TEST(CsvExportTest, WritesTheHeaderFirstAndOneRowPerRound) {
  TimeZone zone("UTC0");
  std::ostringstream out;
  WriteCsv(out, TwoSessions());
  const std::vector<std::string> want = {
      "time,session,tmp1_c,tmp2_c,tmp3_c,adc_v,relay1,relay2,in1,in2,con1,con2,con3,"
      "gsm_enabled,gprs_enabled,gsm_status,gprs_status,error_code,"
      "dtmf_received,gprs_connections,sms_received,sms_sent",
      "2023-11-14T22:13:20.000+00:00,1,23.456789,22.5,,12.62608,1,0,0,1,1,1,0,1,1,0,2,2,3,12,5,-2",
      "2023-11-14T22:14:20.000+00:00,2,-40.25,22.5,100,0,0,0,0,1,1,1,1,,,,,,,,,",
  };
  EXPECT_EQ(Lines(out.str()), want);
}

// Which samples share a row: the replies of one round, each reading once, within a second of the
// row's first, in one session.
TEST(CsvExportTest, ARowHoldsOneRoundOfReplies) {
  struct Sample {
    Reading reading;
    int64_t time_ms;
    bool new_session = false;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    size_t rows;
  };
  // The window runs from the row's first sample: 999 ms later still joins it, 1000 ms later opens
  // a new row. A repeated reading or a new session opens one at any distance. In the longest case
  // the samples fall into rows as 0 and 2, 1000 and 1002, then 2000 alone.
  const Case cases[] = {
      {"one round", {{Reading::kAnalogue, 0}, {Reading::kStates, 5}, {Reading::kGsm, 999}}, 1},
      {"a second apart", {{Reading::kAnalogue, 0}, {Reading::kStates, 1000}}, 2},
      {"the same reading twice", {{Reading::kAnalogue, 0}, {Reading::kAnalogue, 10}}, 2},
      {"a new session", {{Reading::kAnalogue, 0}, {Reading::kStates, 10, true}}, 2},
      {"rounds a second apart",
       {{Reading::kAnalogue, 0},
        {Reading::kStates, 2},
        {Reading::kAnalogue, 1000},
        {Reading::kStates, 1002},
        {Reading::kAnalogue, 2000}},
       3},
      {"nothing", {}, 0},
  };
  for (const Case& c : cases) {
    SampleStore store;
    for (const Sample& sample : c.samples) {
      if (sample.new_session) store.StartSegment();
      std::vector<double> values(SeriesCountOf(sample.reading), 1.0);
      store.Append(sample.reading, 1'700'000'000'000 + sample.time_ms, values);
    }
    std::ostringstream out;
    WriteCsv(out, store);
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0].substr(0, 13), "time,session,") << c.name;
    EXPECT_EQ(lines.size(), 1 + c.rows) << c.name << "\n" << out.str();
    for (const std::string& line : lines) {
      // Two leading columns and one for each series need one comma fewer than there are columns:
      // the header's 20 series make 22 columns and 21 commas. This also holds for rows in which
      // whole readings are missing.
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), 1 + kSeriesCount) << line;
      EXPECT_EQ(line.find("n/a"), std::string::npos) << line;
    }
  }
}

// Qt puts the C library into the user's locale; a Russian one writes numbers with a comma.
TEST(CsvExportTest, WritesAPointUnderADecimalCommaLocale) {
  // Kept as a copy, since a later setlocale may overwrite the text behind the returned pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    // A locale may be installed and still not write a comma, so the separator itself is checked.
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    // The search may have left one of the tried locales in force, so the old one is put back
    // before the test is skipped.
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/install-deps.sh)";
  }
  // Three places could bring in the comma: the C library's locale, left set by the search above,
  // the global C++ locale and the stream's own. All of them are set before the export.
  std::locale::global(std::locale(found));
  std::ostringstream out;
  out.imbue(std::locale(found));
  WriteCsv(out, TwoSessions());
  // Setting a named global locale also sets the C library's, so the saved one must be restored
  // after this call. Both come before the checks, because a failed ASSERT would leave the comma in
  // force for later tests.
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, saved.c_str());
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(",23.456789,22.5,,12.62608,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",-40.25,22.5,100,0,"), std::string::npos) << lines[2];
}

TEST(CsvExportTest, ValuesReadBackExactly) {
  SampleStore store;
  std::vector<float> temperatures;
  for (int i = 0; i < 500; ++i) {
    // The small second term gives neighbouring values different low digits, so that a format with
    // too few digits would be noticed.
    const float t = -50.0f + 0.173f * i + 1e-4f * (i % 7);
    temperatures.push_back(t);
    // The samples are a second apart, so each gets its own row: 500 rows and the header make the
    // 501 lines expected below.
    store.Append(Reading::kAnalogue, 1000LL * i, std::vector<double>{t, 0, 0, 25.2275f});
  }
  std::ostringstream out;
  WriteCsv(out, store);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 501u);
  for (size_t i = 0; i < temperatures.size(); ++i) {
    const std::string& row = lines[i + 1];
    // Skips the time and session cells: the inner find gives the first comma, the outer one the
    // second, and the value starts right after it. In a row starting "<time>,1,-50,0" the cell is
    // "-50".
    const size_t first = row.find(',', row.find(',') + 1) + 1;
    const std::string cell = row.substr(first, row.find(',', first) - first);
    // Compared exactly and not within a tolerance: the text has to lead back to the very same
    // float.
    EXPECT_EQ(std::strtof(cell.c_str(), nullptr), temperatures[i]) << cell;
  }
}

// The serial number travels in the file's name, in UTF-8, with what no file name can hold
// replaced.
TEST(CsvExportTest, TheFileNameCarriesTheSerialNumberAndTheDate) {
  // The zone decides the date in the name: the moment used is 22:13 on 14 November in UTC but
  // 01:13 on the 15th at +03:00.
  TimeZone zone("MSK-3");
  struct Case {
    std::string serial;
    std::string want;
  };
  // Each unusable character becomes one underscore, and runs are not merged, so "D*?" gives "D__".
  // An empty serial number takes its hyphen with it.
  const Case cases[] = {
      {"CL40-100482", "history-CL40-100482-2023-11-15.csv"},
      {"\xCD\xD5-1", "history-\xD0\x9D\xD0\xA5-1-2023-11-15.csv"},  // "НХ-1" in windows-1251
      {"A\nB/C:D*?", "history-A_B_C_D__-2023-11-15.csv"},
      {"", "history-2023-11-15.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvFileName(c.serial, 1'700'000'000'000), c.want) << c.serial;
  }
}

}  // namespace
}  // namespace tavro
