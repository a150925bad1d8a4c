/*
 * Loads a configuration from a JSON file and saves one to it. Reading checks the file's type and
 * size before opening it, limits the size again while reading, and leaves the parsing to
 * ConfigFromJson; failures come back as problems without a field. Writing fills a new file beside
 * the target and moves it over the target once it is closed, so a failed write leaves the old file
 * in place.
 */
#include "config/config_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file_creation.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

std::string SizeText(uintmax_t bytes) {
  char text[32];
  // Below 1048576 bytes the exact count is shown; 1572864 bytes read as "1.5 MB".
  if (bytes >= (1 << 20)) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
  }
  return text;
}

ConfigReadResult Refused(std::string message) {
  ConfigReadResult result;
  result.problems.push_back({"", std::move(message)});
  return result;
}

}  // namespace

ConfigReadResult ReadConfigFile(const std::string& path) {
  const fs::path file_path = platform::PathFromUtf8(path);
  std::error_code error;
  const fs::file_status status = fs::status(file_path, error);
  if (error || !fs::exists(status)) {
    // A missing file may be reported without an error code, as a status alone, so the usual text
    // for ENOENT is supplied.
    const std::string why = error ? error.message() : std::strerror(ENOENT);
    return Refused("The file cannot be opened: " + why + ".");
  }
  if (!fs::is_regular_file(status)) {
    return Refused("This is not a file that can hold a module configuration.");
  }
  // A failed size query is let through, because the read loop enforces the same limit.
  const uintmax_t size = fs::file_size(file_path, error);
  if (!error && size > kMaxConfigFileBytes) {
    return Refused("The file is far too large for a module configuration (" + SizeText(size) +
                   "; a configuration is a few kilobytes, at most " +
                   SizeText(kMaxConfigFileBytes) + ").");
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenForReading(file_path),
                                                       std::fclose);
  if (!file) {
    return Refused("The file cannot be opened: " + std::string(std::strerror(errno)) + ".");
  }
  std::string text;
  char block[16384];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
    text.append(block, got);
    // The file may have grown since it was measured.
    if (text.size() > kMaxConfigFileBytes) {
      return Refused("The file is far too large for a module configuration.");
    }
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
  // partly read text is not parsed.
  if (std::ferror(file.get())) {
    return Refused("The file cannot be read: " + std::string(std::strerror(errno)) + ".");
  }
  return ConfigFromJson(text);
}

bool WriteConfigFile(const std::string& path, const ModuleConfig& config, std::string* error,
                     bool owner_only) {
  // The new file takes a name of its own beside the old one; exclusive creation finds a free one
  // even when another save runs at the same moment.
  static std::atomic<unsigned> sequence{0};
  const fs::path target = platform::PathFromUtf8(path);
  const platform::FileAccess access = config.secrets || owner_only
                                          ? platform::FileAccess::kOwnerOnly
                                          : platform::FileAccess::kUsual;
  fs::path temporary;
  std::FILE* file = nullptr;
  platform::NewFile created = platform::NewFile::kExists;
  for (int attempt = 0; attempt < 100 && created == platform::NewFile::kExists; ++attempt) {
    // Starts from the target again on each attempt, so suffixes do not pile up: ".part-0", then
    // ".part-1". Any result but kExists ends the loop.
    temporary = target;
    temporary += ".part-" + std::to_string(sequence.fetch_add(1));
    created = platform::CreateNewFile(temporary, &file, access);
  }
  if (created != platform::NewFile::kCreated) {
    *error = "The file cannot be created: " + std::string(std::strerror(errno)) + ".";
    return false;
  }
  const std::string text = ConfigToJson(config);
  int failure = 0;
  // A short write may leave errno at 0, which would look like success, so EIO stands in.
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) failure = errno ? errno : EIO;
  // Runs after a failed write too, since the file has to be closed before it is moved or removed.
  // The first failure is the one kept.
  if (!platform::CloseOnDisk(file) && failure == 0) failure = errno;
  if (failure == 0 && platform::MoveOver(temporary, target)) return true;
  if (failure == 0) failure = errno;
  *error = "The file cannot be written: " + std::string(std::strerror(failure)) + ".";
  std::error_code ignored;
  // The cause is already saved in `failure`, and the error code overload keeps a failed removal
  // from throwing.
  fs::remove(temporary, ignored);
  return false;
}

}  // namespace tavro
