/*
 * Works out where the user's data belongs from the environment, and creates a folder with its
 * missing parents. UserDataFolder only names a path and touches no disk; its empty result is what
 * MakePrivateFolder reports as a missing home folder, so one can be handed straight to the other.
 */
#include "platform/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tavro::platform {

namespace fs = std::filesystem;

fs::path UserDataFolder() {
#ifdef _WIN32
  const wchar_t* app_data = _wgetenv(L"APPDATA");
  if (app_data == nullptr || *app_data == L'\0') return {};
  return fs::path(app_data) / L"Tavro";
#else
  // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return fs::path(data_home) / "tavro";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return fs::path(home) / ".local" / "share" / "tavro";
#endif
}

bool MakePrivateFolder(const fs::path& folder, std::string* error) {
  if (folder.empty()) {
    *error = "the system names no home folder for the user";
    return false;
  }
  std::error_code code;
  if (fs::is_directory(folder, code)) return true;
  // Parents come first, since each system call makes only the last part. The root is its own
  // parent and a bare relative name has an empty one; both end the recursion.
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !MakePrivateFolder(parent, error)) return false;
#ifdef _WIN32
  const bool made = CreateDirectoryW(folder.c_str(), nullptr) != 0;
#else
  // Made 0700 from the start: never readable by others in between.
  const bool made = mkdir(folder.c_str(), 0700) == 0;
#endif
#ifdef _WIN32
  const int why = static_cast<int>(GetLastError());
#else
  // Kept at once, as the is_directory check below may change errno.
  const int why = errno;
#endif
  // Another process may have made the folder in the meantime; that counts as success.
  if (!made && !fs::is_directory(folder, code)) {
    const std::u8string name = folder.u8string();
    *error = "the folder " + std::string(name.begin(), name.end()) +
             " cannot be created: " + std::system_category().message(why);
    return false;
  }
  return true;
}

}  // namespace tavro::platform
