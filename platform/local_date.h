#pragma once

#include <ctime>

namespace tavro::platform {

// The calendar fields of `moment` in the user's time zone; false when they cannot be computed.
bool LocalTime(std::time_t moment, std::tm* local);

// The calendar date of `moment` in the user's time zone.
struct LocalDate {
  int year = 0;   // four digits
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31

  // Every part 0 when the date cannot be computed.
  static LocalDate Of(std::time_t moment);
};

}  // namespace tavro::platform
