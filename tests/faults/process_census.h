#pragma once

// What the process holds right now: open descriptors (handles on Windows), threads, resident
// memory. Used to show that repeated sessions and floods leave nothing behind.

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <string_view>
#else
#include <dirent.h>
#endif

#include <cstdint>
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

#ifdef _WIN32
  static ProcessCensus Take() {
    ProcessCensus census;
    census.descriptors = CountHandles();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
      THREADENTRY32 entry{};
      entry.dwSize = sizeof entry;
      for (BOOL more = Thread32First(snapshot, &entry); more;
           more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++census.threads;
      }
      CloseHandle(snapshot);
    }
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
      census.resident_kb = static_cast<long>(memory.WorkingSetSize / 1024);
    }
    return census;
  }
#else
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
#endif

  std::string Describe() const {
    return std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads, " +
           std::to_string(resident_kb) + " kB resident";
  }

 private:
#ifdef _WIN32
  // Open files, pipes and sockets: the handles of type "File", which is what a descriptor is
  // elsewhere. Threads have their own count, a finished thread keeps its handle until it is
  // joined, and the system library makes events and semaphores on first use: none of those is a
  // descriptor. Handle values are multiples of four, low ones first; a test process holds a few
  // dozen. (GetProcessHandleCount would count every kind, and under Wine it answers 0.)
  static size_t CountHandles() {
    using QueryObject = LONG(WINAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    if (query == nullptr) return 0;
    size_t count = 0;
    for (uintptr_t value = 4; value < (1u << 14); value += 4) {
      alignas(8) unsigned char buffer[512];
      ULONG length = 0;
      if (query(reinterpret_cast<HANDLE>(value), ObjectTypeInformation, buffer, sizeof buffer,
                &length) != 0) {
        continue;
      }
      const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
      if (std::wstring_view(type->TypeName.Buffer, type->TypeName.Length / 2) == L"File") ++count;
    }
    return count;
  }
#else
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
#endif
};

}  // namespace tavro::testing
