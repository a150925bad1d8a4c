#pragma once

// What the process holds right now, counted from /proc: open descriptors, threads, resident
// memory. Used to show that repeated sessions and floods leave nothing behind.

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavro::testing {

// Memory figures mean little under the sanitizers: freed blocks wait in quarantine and shadow
// memory grows with every page touched.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

struct ProcessCensus {
  size_t descriptors = 0;
  size_t threads = 0;
  long resident_kb = 0;

  static ProcessCensus Take() {
    ProcessCensus census;
    census.descriptors = CountEntries("/proc/self/fd");
    census.threads = CountEntries("/proc/self/task");
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) census.resident_kb = std::atol(line + 6);
      }
      std::fclose(status);
    }
    return census;
  }

  std::string Describe() const {
    return std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads, " +
           std::to_string(resident_kb) + " kB resident";
  }

 private:
  // Entries other than "." and ".."; the directory's own descriptor is counted every time alike.
  static size_t CountEntries(const char* path) {
    size_t count = 0;
    if (DIR* dir = opendir(path)) {
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
      }
      closedir(dir);
    }
    return count;
  }
};

}  // namespace tavro::testing
