/*
 * Loads the broker login from a small key = value file after checking who else may read or write
 * it. BrokerCredentials::Read parses the text that ReadPrivateFile returns; the latter opens the
 * file once and both checks and reads it through that descriptor. A file inside the credentials
 * directory skips the owner and access checks, but not the type and size check. A refusal is an
 * empty optional with the reason written through `error`, which must not be null.
 */
#include "mqtt/broker_credentials.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tavro {

namespace {

constexpr size_t kLargestFile = 4096;

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  // A text of blanks alone must return here, since substr at npos throws. For " a b " `first` is 1
  // and the last match is 3, so 3 characters remain.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string RealPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? std::string() : real.string();
}

// The file `path` names, resolved, when it lies inside `directory`; empty otherwise.
std::string InsideDirectory(const std::string& path, const std::string& directory) {
  if (directory.empty()) return {};
  std::string real_directory = RealPath(directory);
  std::string real_path = RealPath(path);
  if (real_directory.empty() || real_path.empty()) return {};
  // With the closing slash only whole directory names match: /run/a does not take in /run/ab/x.
  if (real_directory.back() != '/') real_directory += '/';
  return real_path.starts_with(real_directory) ? real_path : std::string();
}

std::string Mode(const struct stat& info) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return mode;
}

// Who besides the owner and the running user the file lets read or write: empty when nobody.
// With a POSIX ACL the group bits of the mode are its mask, which bounds the owning group's and
// every named entry; without one they are the owning group's, whose members are unknown.
std::string OthersWithAccess(int fd, const struct stat& info) {
  constexpr unsigned kReadWrite = ACL_READ | ACL_WRITE;
  if ((info.st_mode & (S_IROTH | S_IWOTH)) != 0) return "others";
  std::vector<char> acl(4096);
  ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", acl.data(), acl.size());
  if (size < 0) {
    // With no ACL on the file, or none supported by the filesystem, the mode bits decide. Any
    // other error, such as ERANGE for an ACL over 4096 bytes, counts as access by others.
    if (errno != ENODATA && errno != ENOTSUP) return "an ACL that cannot be read";
    return (info.st_mode & (S_IRGRP | S_IWGRP)) != 0 ? "the group" : "";
  }
  const size_t header = sizeof(posix_acl_xattr_header);
  const size_t entry_size = sizeof(posix_acl_xattr_entry);
  // A 4-byte header, then 8-byte entries: 44 bytes hold 5 of them. The header test comes first
  // because size - header is unsigned and would wrap.
  if (static_cast<size_t>(size) < header || (size - header) % entry_size != 0) {
    return "an ACL that cannot be read";
  }
  std::vector<posix_acl_xattr_entry> entries((size - header) / entry_size);
  std::memcpy(entries.data(), acl.data() + header, entries.size() * entry_size);
  unsigned mask = (info.st_mode >> 3) & 7;  // the mask, also when the ACL holds no mask entry
  // A pass of its own, because named entries can stand before the mask that bounds them.
  for (const posix_acl_xattr_entry& entry : entries) {
    if (le16toh(entry.e_tag) == ACL_MASK) mask = le16toh(entry.e_perm);
  }
  for (const posix_acl_xattr_entry& entry : entries) {
    // An entry of rw (6) under a mask of r (4) grants 4, under a mask of x (1) nothing.
    unsigned granted = le16toh(entry.e_perm) & mask & kReadWrite;
    uint32_t id = le32toh(entry.e_id);
    switch (le16toh(entry.e_tag)) {
      case ACL_GROUP_OBJ:
        if (granted != 0) return "the group";
        break;
      case ACL_GROUP:
        if (granted != 0) return "group " + std::to_string(id) + " (ACL)";
        break;
      case ACL_USER:
        if (granted != 0 && id != ::geteuid()) return "user " + std::to_string(id) + " (ACL)";
        break;
      case ACL_OTHER:
        // The mask does not bound this entry, so it is left out here.
        if ((le16toh(entry.e_perm) & kReadWrite) != 0) return "others";
        break;
      default:
        break;
    }
  }
  return "";
}

}  // namespace

std::optional<BrokerCredentials> BrokerCredentials::Read(const std::string& path,
                                                         std::string* error) {
  const char* directory = std::getenv("CREDENTIALS_DIRECTORY");
  return Read(path, directory ? directory : "", error);
}

std::optional<std::string> ReadPrivateFile(const std::string& path, const std::string& what,
                                           size_t largest, std::string* error) {
  const char* directory = std::getenv("CREDENTIALS_DIRECTORY");
  return ReadPrivateFile(path, directory ? directory : "", what, largest, error);
}

std::optional<std::string> ReadPrivateFile(const std::string& path,
                                           const std::string& credentials_directory,
                                           const std::string& what, size_t largest,
                                           std::string* error) {
  const std::string systemd_made = InsideDirectory(path, credentials_directory);
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link. Such a link is
  // therefore accepted only if it leads into the credentials directory, where the resolved path is
  // opened instead.
  const std::string& opened = systemd_made.empty() ? path : systemd_made;
  int fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = "cannot open the " + what + " " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  std::string text;
  // Taken from the descriptor, so the checks hold for the file that is read even if the name is
  // replaced meanwhile. On failure `ok` skips the checks and the reading, down to the general
  // error.
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && systemd_made.empty()) {
    std::string why;
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
      why = "is owned by user " + std::to_string(info.st_uid) +
            ", neither root nor the user the program runs as; give it to that user";
    } else if (std::string others = OthersWithAccess(fd, info); !others.empty()) {
      // The letters ACL in the answer from OthersWithAccess choose the setfacl hint: "user 1001
      // (ACL)" adds it, "the group" does not.
      why = "may be read or written by group or others (" + others + ", mode " + Mode(info) +
            "); make it private with: chmod 600 " + path +
            (others.find("ACL") != std::string::npos ? " and setfacl -b " + path : "");
    }
    if (!why.empty()) {
      *error = "the " + what + " " + path + " " + why;
      ::close(fd);
      return std::nullopt;
    }
  }
  // A directory can be opened read-only without an error, so it is refused here.
  if (ok && (!S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) > largest)) {
    *error = "the " + what + " " + path + " must be a regular file of at most " +
             std::to_string(largest) + " bytes";
    ::close(fd);
    return std::nullopt;
  }
  std::vector<char> buffer(largest + 1);
  ssize_t got = 0;
  // A read may return less than asked, so it repeats until 0 marks the end; -1 ends the loop too,
  // and the partial text is then dropped.
  while (ok && (got = ::read(fd, buffer.data(), buffer.size())) > 0)
    text.append(buffer.data(), got);
  ::close(fd);
  if (!ok || got < 0) {
    *error = "cannot read the " + what + " " + path;
    return std::nullopt;
  }
  return text;
}

std::optional<BrokerCredentials> BrokerCredentials::Read(const std::string& path,
                                                         const std::string& credentials_directory,
                                                         std::string* error) {
  std::optional<std::string> read =
      ReadPrivateFile(path, credentials_directory, "credentials file", kLargestFile, error);
  if (!read) return std::nullopt;
  const std::string& text = *read;

  BrokerCredentials credentials;
  bool has_user = false, has_password = false;
  int number = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack a newline; without the npos case end + 1 would wrap to 0 and the loop
    // would never end.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    ++number;
    // Trim stops at a carriage return and would keep the blanks before it, so this has to go
    // first.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    auto fail = [&](const char* why) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    // The first = splits the line, so "password = a=b" gives a=b.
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
      // The password may be empty or missing, unlike the user name, so only has_password can tell
      // that a first one was seen.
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
