#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::web {

enum class Role { kViewer, kOperator };

// "viewer" / "operator".
const char* RoleName(Role role);
std::optional<Role> RoleNamed(std::string_view name);

// Who may log in to the browser server. The users file holds one person a line,
//
//   # name:role:hash
//   anna:operator:$y$j9T$...
//   boris:viewer:$y$j9T$...
//
// the hash as `tavroctl passwd` writes it (crypt(3) yescrypt); SHA-512 crypt ($6$) is taken as
// well, no other method. Blank lines and lines starting with '#' are skipped. The file must be
// as private as the bridge's credentials file.
struct User {
  std::string name;
  Role role = Role::kViewer;
  std::string hash;
};

class Users {
 public:
  // The file's text; nothing, with "PATH:LINE: why" in *error, when a line is wrong (a hash of
  // another method included) or a name appears twice. `path` only names the file in the
  // message.
  static std::optional<Users> Parse(std::string_view text, const std::string& path,
                                    std::string* error);

  // The user when the password is theirs; never for a password holding a NUL byte. An unknown
  // name costs as much time as a wrong password (it is checked against a decoy of the first
  // user's method and cost), so the answer's delay does not tell which names exist.
  std::optional<User> Check(std::string_view name, std::string_view password) const;

  const User* Find(std::string_view name) const;
  size_t Count() const { return users_.size(); }

 private:
  std::vector<User> users_;
  std::string decoy_;  // the first user's hash without its last field
};

// A new hash of `password` with a fresh random salt (yescrypt at the system's default cost);
// empty when the system cannot make one, or the password holds a NUL byte (crypt(3) would stop
// there).
std::string HashPassword(std::string_view password);
// Whether `password` hashes to `hash`, compared in constant time; never for a password holding
// a NUL byte.
bool PasswordMatches(std::string_view password, const std::string& hash);
// Whether a name may stand in the users file: letters, digits, '.', '_', '-', at most 64.
bool ValidUserName(std::string_view name);

}  // namespace tavro::web
