/*
 * Breaks a moment into local calendar fields, using each system's reentrant call rather than a
 * shared static buffer.
 */
#include "platform/local_date.h"

namespace tavro::platform {

bool LocalTime(std::time_t moment, std::tm* local) {
  // std::time returns -1 on failure, so that value is not taken for a date.
  if (moment == static_cast<std::time_t>(-1)) return false;
#ifdef _WIN32
  return localtime_s(local, &moment) == 0;
#else
  return localtime_r(&moment, local) != nullptr;
#endif
}

LocalDate LocalDate::Of(std::time_t moment) {
  LocalDate date;
  std::tm local{};
  if (LocalTime(moment, &local)) {
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
  }
  return date;
}

}  // namespace tavro::platform
