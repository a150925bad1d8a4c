#include "platform/local_date.h"

namespace tavro::platform {

LocalDate LocalDate::Of(std::time_t moment) {
  LocalDate date;
  if (moment == static_cast<std::time_t>(-1)) return date;
  std::tm local{};
#ifdef _WIN32
  const bool known = localtime_s(&local, &moment) == 0;
#else
  const bool known = localtime_r(&moment, &local) != nullptr;
#endif
  if (known) {
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
  }
  return date;
}

}  // namespace tavro::platform
