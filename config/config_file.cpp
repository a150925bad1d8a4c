#include "config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tavro {

namespace {

std::string SizeText(off_t bytes) {
  char text[32];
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

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

ConfigReadResult ReadConfigFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Refused("The file cannot be opened: " + std::string(std::strerror(errno)) + ".");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Refused("This is not a file that can hold a module configuration.");
  }
  if (info.st_size > static_cast<off_t>(kMaxConfigFileBytes)) {
    ::close(fd);
    return Refused("The file is far too large for a module configuration (" +
                   SizeText(info.st_size) + "; a configuration is a few kilobytes, at most " +
                   SizeText(kMaxConfigFileBytes) + ").");
  }
  std::string text;
  char block[16384];
  while (true) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return Refused("The file cannot be read: " + std::string(std::strerror(errno)) + ".");
    }
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
    // The file may have grown since it was measured.
    if (text.size() > kMaxConfigFileBytes) {
      ::close(fd);
      return Refused("The file is far too large for a module configuration.");
    }
  }
  ::close(fd);
  return ConfigFromJson(text);
}

bool WriteConfigFile(const std::string& path, const ModuleConfig& config, std::string* error) {
  static std::atomic<unsigned> sequence{0};
  std::string temporary =
      path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1));
  mode_t mode = config.secrets ? S_IRUSR | S_IWUSR : 0666;
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = "The file cannot be created: " + std::string(std::strerror(errno)) + ".";
    return false;
  }
  int failure = 0;
  if (!WriteAll(fd, ConfigToJson(config)) || ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (failure == 0) failure = errno;
  *error = "The file cannot be written: " + std::string(std::strerror(failure)) + ".";
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace tavro
