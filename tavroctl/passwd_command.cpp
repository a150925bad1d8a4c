/*
 * Adds, replaces or removes one user's line in a users file. RunPasswd loads and validates a file
 * that already exists, then either drops the line (--delete) or reads a password, hashes it and
 * builds a NAME:ROLE:HASH entry. Both paths go through WithUser, which rebuilds the whole text in
 * memory, and WritePrivately, which puts the result in place with a rename, so a failure before
 * that leaves the old file as it was.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "mqtt/broker_credentials.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/subcommand.h"
#include "web/users.h"

namespace tavro::ctl {

namespace {

// In bytes: 262144. ReadPrivateFile gets it as the limit for an existing users file.
constexpr size_t kLargestUsersFile = 256 * 1024;
// Counted in bytes, since it is compared with std::string::size(); the refusal message in
// RunPasswd spells the number out and has to follow a change here.
constexpr size_t kShortestPassword = 8;

// One line from standard input; without echo, after a prompt on standard error, when it is a
// terminal.
std::optional<std::string> ReadPassword(const char* prompt) {
  // Only standard input decides: a piped password gets no prompt and leaves the terminal settings
  // alone.
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    // The change is made on a copy, so that `saved` can put the terminal back as it was after the
    // read.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  const bool got = static_cast<bool>(std::getline(std::cin, password));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The user's Enter was not echoed, so the cursor still stands behind the prompt.
    std::fprintf(stderr, "\n");
  }
  // End of input before any character gives nullopt; an empty line gives an empty string, which
  // the caller's length check refuses.
  if (!got) return std::nullopt;
  // getline removes only the LF, so a piped "secret12\r\n" would otherwise keep its CR and be
  // hashed with it.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// The file's lines without the one of `name`; the new line goes where the old one was, or last.
std::string WithUser(const std::string& text, const std::string& name, const std::string& entry) {
  // An empty `entry` means removal. With "a:viewer:H1\nb:viewer:H2\n", the name "a" and the entry
  // "a:operator:H3", the result is "a:operator:H3\nb:viewer:H2\n"; with an empty entry only b's
  // line is left.
  std::string out;
  bool placed = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A last line without LF ends the loop here and gets its LF when it is copied.
    start = end == std::string::npos ? text.size() : end + 1;
    // The colon belongs to the prefix, so "ann" does not match the line of "anna". If the name
    // stands on several lines, the first is replaced and the others are dropped.
    if (line.rfind(name + ":", 0) == 0) {
      if (!placed && !entry.empty()) out += entry + "\n";
      placed = true;
      continue;
    }
    out += line + "\n";
  }
  if (!placed && !entry.empty()) out += entry + "\n";
  return out;
}

// Writes beside the file, private from the first byte, then moves it over the old one.
bool WritePrivately(const std::string& path, const std::string& text, std::string* error) {
  // In the same folder as the target, because rename() replaces a file atomically only within one
  // file system.
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  // O_EXCL makes the open fail if the name exists again after the unlink, so the text goes only
  // into a file created here with mode 0600.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  size_t written = 0;
  // write() may take fewer bytes than asked; the next round goes on from `written`.
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename, so that the final name does not come to stand
  // for a file whose contents were not yet stored.
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

int RunPasswd(const CommandLine& line) {
  if (line.positional().size() != 2) return UsageError("passwd", "needs a users FILE and a NAME");
  const std::string path = line.positional()[0];
  const std::string name = line.positional()[1];
  if (!web::ValidUserName(name)) {
    return UsageError("passwd", "a user name is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  std::string error;
  std::string text;
  // When there is no file, `text` stays empty and the write below creates one.
  if (std::filesystem::exists(path)) {
    // An existing file must already be private, and whole, before anyone is added to it.
    std::optional<std::string> read =
        ReadPrivateFile(path, "users file", kLargestUsersFile, &error);
    // The parsed users are thrown away: this is only a check, and the raw text is what gets
    // edited, so the other users' lines are carried over unchanged.
    if (read && !web::Users::Parse(*read, path, &error)) read.reset();
    if (!read) return Fail(kExitUsage, error);
    text = std::move(*read);
  }
  // Removal ends here, before a role or a password is looked at.
  if (line.Has("--delete")) {
    if (!WritePrivately(path, WithUser(text, name, ""), &error))
      return Fail(kExitModuleFailure, error);
    std::printf("%s: %s removed\n", path.c_str(), name.c_str());
    return kExitSuccess;
  }
  std::optional<web::Role> role = web::RoleNamed(line.Value("--role", "viewer"));
  if (!role) return UsageError("passwd", "--role is viewer or operator");

  std::optional<std::string> password = ReadPassword("Password: ");
  if (!password) return Fail(kExitUsage, "passwd: no password on standard input");
  if (::isatty(STDIN_FILENO) != 0) {
    std::optional<std::string> again = ReadPassword("Again: ");
    if (!again || *again != *password) return Fail(kExitUsage, "passwd: the passwords differ");
  }
  if (password->find('\0') != std::string::npos) {
    // crypt(3) would hash only what comes before it.
    std::fill(password->begin(), password->end(), '\0');
    return Fail(kExitUsage, "passwd: a password cannot hold a NUL byte");
  }
  if (password->size() < kShortestPassword) {
    return Fail(kExitUsage, "passwd: a password has at least 8 characters");
  }
  std::string hash = web::HashPassword(*password);
  std::fill(password->begin(), password->end(), '\0');
  // Checked before the entry is built, so that no line without a hash reaches the file.
  if (hash.empty())
    return Fail(kExitModuleFailure, "passwd: this system cannot make a yescrypt hash");
  const std::string entry = name + ":" + web::RoleName(*role) + ":" + hash;
  if (!WritePrivately(path, WithUser(text, name, entry), &error)) {
    return Fail(kExitModuleFailure, error);
  }
  std::printf("%s: %s is a%s %s\n", path.c_str(), name.c_str(),
              *role == web::Role::kOperator ? "n" : "", web::RoleName(*role));
  return kExitSuccess;
}

}  // namespace

Subcommand PasswdSubcommand() {
  return {"passwd",
          "passwd FILE NAME [--role viewer|operator] [--delete]",
          "add a login for the browser server, or change or remove one",
          "Sets NAME's password and role in the users FILE of tavroctl serve and of the\n"
          "bridge's [web] section, creating the file readable by its owner only. The password\n"
          "is read from standard input: asked twice without echo on a terminal, else the first\n"
          "line. It is stored as a salted yescrypt hash (crypt(3), as the system's own\n"
          "passwords), never as itself. A viewer sees everything but secrets and switches\n"
          "nothing; an operator may do all the window does.",
          {{"--role", "ROLE", "viewer (default) or operator"},
           {"--delete", nullptr, "remove NAME instead"}},
          RunPasswd};
}

}  // namespace tavro::ctl
