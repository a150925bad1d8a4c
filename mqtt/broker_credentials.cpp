#include "mqtt/broker_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tavro {

namespace {

constexpr size_t kLargestFile = 4096;

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<BrokerCredentials> BrokerCredentials::Read(const std::string& path,
                                                         std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = "cannot open the credentials file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  std::string text;
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && (info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    *error = "the credentials file " + path + " may be read or written by group or others (mode " +
             mode + "); make it private with: chmod 600 " + path;
    ::close(fd);
    return std::nullopt;
  }
  if (ok && (!S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) > kLargestFile)) {
    *error = "the credentials file " + path + " must be a regular file of at most 4096 bytes";
    ::close(fd);
    return std::nullopt;
  }
  char buffer[kLargestFile + 1];
  ssize_t got = 0;
  while (ok && (got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  ::close(fd);
  if (!ok || got < 0) {
    *error = "cannot read the credentials file " + path;
    return std::nullopt;
  }

  BrokerCredentials credentials;
  bool has_user = false, has_password = false;
  int number = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    auto fail = [&](const char* why) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return fail("expected 'username = ...' or 'password = ...'");
    std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    if (key == "username") {
      if (has_user) return fail("username appears twice");
      if (value.empty()) return fail("username needs a value");
      credentials.username = value;
      has_user = true;
    } else if (key == "password") {
      if (has_password) return fail("password appears twice");
      credentials.password = value;
      has_password = true;
    } else {
      return fail("unknown key (only username and password belong here)");
    }
  }
  if (!has_user) {
    *error = path + ": no username";
    return std::nullopt;
  }
  return credentials;
}

}  // namespace tavro
