/*
 * Raises the soft limit on open files as far as the hard limit allows; 0 means that the limit
 * could not be read.
 */
#include "platform/open_file_limit.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <algorithm>
#endif

namespace tavro::platform {

std::size_t RaiseOpenFileLimit(std::size_t wanted) {
#ifdef _WIN32
  return wanted;
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    // With a soft limit of 1024, a hard one of 4096 and 10000 wanted, this gives 4096. If
    // setrlimit fails, the old limit is reported.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                          ? static_cast<rlim_t>(wanted)
                          : std::min<rlim_t>(static_cast<rlim_t>(wanted), limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur);
#endif
}

}  // namespace tavro::platform
