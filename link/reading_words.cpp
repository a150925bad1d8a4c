/*
 * Turns the module's codes and partial texts into display strings, keeping no state between calls.
 * The code lookups fall back to a text holding the number, so an unlisted code stays visible. The
 * MAC and clock conversions pass every decimal field through one strict, range-checked reader; a
 * refused field makes the first return its input and the second return nothing. The clock
 * conversion finds the missing year by comparing day counts.
 */
#include "link/reading_words.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <vector>

#include "platform/local_date.h"

namespace tavro {

namespace {

// Digits only, all of `text`, within [low, high].
std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The `end` test refuses trailing characters, as in "12a". The sign test is needed because
  // from_chars accepts a minus: "-0" would parse as 0 and pass a range that starts at 0.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high || text.front() == '-' || text.front() == '+') {
    return std::nullopt;
  }
  return value;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` indexes the table directly, so it must already be within 1 to 12.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian), for comparing dates only.
long DayNumber(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01, y is 1969, era 4 and day_of_era 135080, and 4 * 146097 + 135080 -
  // 719468 gives 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  const int month_index = (month + 9) % 12;
  const int day_of_year = (153 * month_index + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<long>(era) * 146097 + day_of_era - 719468;
}

}  // namespace

std::string LinkStageName(uint8_t code) {
  switch (code) {
    case 0:
      return "off";
    case 1:
      return "setting up";
    case 2:
      return "connected";
  }
  return "state " + std::to_string(code);
}

std::string ErrorCodeMeaning(uint8_t code) {
  static constexpr const char* kMeanings[] = {
      "none",
      "serial number fault",
      "wrong GSM password",
      "wrong SIM PIN format",
      "wrong base phone number",
      "GPRS settings fault",
      "no SIM card",
      "SIM PIN rejected",
      "critical run-time fault",
  };
  if (code < std::size(kMeanings)) return kMeanings[code];
  return "unknown error " + std::to_string(code);
}

std::string MacAddressText(std::string_view dotted) {
  std::vector<int> bytes;
  size_t start = 0;
  for (;;) {
    size_t dot = dotted.find('.', start);
    std::optional<int> value = Number(dotted.substr(start, dot - start), 0, 255);
    // After the last dot `dot` is npos, and substr cuts the huge length to the end of the text.
    // The size limit refuses padded fields such as "0004", which Number would read as 4.
    if (!value || dotted.substr(start, dot - start).size() > 3) return std::string(dotted);
    bytes.push_back(*value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (bytes.size() != 6) return std::string(dotted);
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                bytes[3], bytes[4], bytes[5]);
  return text;
}

std::optional<std::string> ModuleTimeWithDate(std::string_view clock, const std::tm& now) {
  // "MM.dd hh:mm:ss"
  if (clock.size() != 14 || clock[2] != '.' || clock[5] != ' ' || clock[8] != ':' ||
      clock[11] != ':') {
    return std::nullopt;
  }
  std::optional<int> month = Number(clock.substr(0, 2), 1, 12);
  std::optional<int> day = Number(clock.substr(3, 2), 1, 31);
  std::optional<int> hour = Number(clock.substr(6, 2), 0, 23);
  std::optional<int> minute = Number(clock.substr(9, 2), 0, 59);
  std::optional<int> second = Number(clock.substr(12, 2), 0, 60);
  if (!month || !day || !hour || !minute || !second) return std::nullopt;
  const int this_year = now.tm_year + 1900;
  const long today = DayNumber(this_year, now.tm_mon + 1, now.tm_mday);
  std::optional<int> year;
  long nearest = 0;
  for (int candidate : {this_year - 1, this_year, this_year + 1}) {
    // A day the candidate year lacks is skipped: "02.29" fits only a leap year, and "04.31" fits
    // none, which leaves `year` empty.
    if (*day > DaysIn(candidate, *month)) continue;
    // With `now` at 2026-01-01, "12.31" lies 1 day away in 2025, 364 in 2026 and 729 in 2027, so
    // 2025 is taken.
    long distance = DayNumber(candidate, *month, *day) - today;
    if (distance < 0) distance = -distance;
    if (!year || distance < nearest) {
      year = candidate;
      nearest = distance;
    }
  }
  if (!year) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", *year, *month, *day, *hour,
                *minute, *second);
  return std::string(text);
}

std::optional<std::string> ModuleTimeWithDateNow(std::string_view clock) {
  std::time_t seconds = std::time(nullptr);
  std::tm now{};
  if (!platform::LocalTime(seconds, &now)) return std::nullopt;
  return ModuleTimeWithDate(clock, now);
}

}  // namespace tavro
