#include "web/users.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tavro::web {

namespace {

constexpr size_t kLongestName = 64;

// Prefix of the hashes this program makes. A file may also hold SHA-512 crypt hashes (made by
// another tool, as older systems' passwords are); every older method crypt(3) would still take
// (MD5, DES, SHA-256, bcrypt) is refused when the file is read.
constexpr const char* kYescrypt = "$y$";
constexpr const char* kSha512Crypt = "$6$";

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Compares without stopping at the first difference.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// crypt(3) reads its phrase up to a NUL byte: a password holding one would stand for a shorter
// one, so it is never hashed nor checked.
bool HoldsNul(std::string_view password) {
  return password.find('\0') != std::string_view::npos;
}

bool OfMethod(std::string_view hash, std::string_view method) {
  return hash.substr(0, method.size()) == method;
}

// A hash of no one's password, for a file that names nobody.
const std::string& DecoyHash() {
  static const std::string hash = HashPassword("decoy password nobody has");
  return hash;
}

// What an unknown name is checked against: the method, cost and salt of a real hash of the
// file without its last field (the hash proper), so crypt(3) does all the work a wrong password
// for that user costs and the answer matches no password.
std::string DecoyLike(const std::string& hash) {
  return hash.substr(0, hash.rfind('$'));
}

}  // namespace

const char* RoleName(Role role) {
  return role == Role::kOperator ? "operator" : "viewer";
}

std::optional<Role> RoleNamed(std::string_view name) {
  if (name == "operator") return Role::kOperator;
  if (name == "viewer") return Role::kViewer;
  return std::nullopt;
}

bool ValidUserName(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<Users> Users::Parse(std::string_view text, const std::string& path,
                                  std::string* error) {
  Users users;
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    auto fail = [&](const std::string& why) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    size_t first = line.find(':');
    size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return fail("expected NAME:ROLE:HASH");
    std::string_view name = line.substr(0, first);
    std::string_view role = line.substr(first + 1, second - first - 1);
    std::string_view hash = line.substr(second + 1);
    if (!ValidUserName(name)) {
      return fail("a user name is 1 to 64 letters, digits, '.', '_' or '-'");
    }
    if (users.Find(name) != nullptr) return fail("user '" + std::string(name) + "' appears twice");
    std::optional<Role> known_role = RoleNamed(role);
    if (!known_role) return fail("the role is 'viewer' or 'operator'");
    // Never quote the hash: the message may end up in a log.
    if (hash.size() < 4 || hash.front() != '$' || hash.find(':') != std::string_view::npos) {
      return fail("the password hash is not one that tavroctl passwd makes");
    }
    if (!OfMethod(hash, kYescrypt) && !OfMethod(hash, kSha512Crypt)) {
      return fail(
          "the password hash is neither yescrypt ($y$) nor SHA-512 crypt ($6$): set the "
          "password again with tavroctl passwd");
    }
    // Method, (cost,) salt and the hash proper, each after a '$'.
    const auto fields = std::count(hash.begin(), hash.end(), '$');
    if (fields < (OfMethod(hash, kYescrypt) ? 4 : 3)) {
      return fail("the password hash is not one that tavroctl passwd makes");
    }
    users.users_.push_back({std::string(name), *known_role, std::string(hash)});
  }
  if (!users.users_.empty()) users.decoy_ = DecoyLike(users.users_.front().hash);
  return users;
}

const User* Users::Find(std::string_view name) const {
  for (const User& user : users_) {
    if (user.name == name) return &user;
  }
  return nullptr;
}

std::optional<User> Users::Check(std::string_view name, std::string_view password) const {
  // Refused before the name is looked up, so this answer tells nothing about names either.
  if (HoldsNul(password)) return std::nullopt;
  const User* user = Find(name);
  if (user == nullptr) {
    PasswordMatches(password, decoy_.empty() ? DecoyHash() : decoy_);
    return std::nullopt;
  }
  if (!PasswordMatches(password, user->hash)) return std::nullopt;
  return *user;
}

std::string HashPassword(std::string_view password) {
  if (HoldsNul(password)) return {};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes of our own: libxcrypt takes them from the system.
  if (crypt_gensalt_rn(kYescrypt, 0, nullptr, 0, setting, sizeof setting) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  const char* hash = crypt_rn(phrase.c_str(), setting, data.get(), sizeof *data);
  std::string result = (hash != nullptr && hash[0] != '*') ? hash : "";
  explicit_bzero(data.get(), sizeof *data);
  explicit_bzero(phrase.data(), phrase.size());
  return result;
}

bool PasswordMatches(std::string_view password, const std::string& hash) {
  if (HoldsNul(password)) return false;
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  const char* made = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof *data);
  bool same = made != nullptr && made[0] != '*' && SameBytes(made, hash);
  explicit_bzero(data.get(), sizeof *data);
  explicit_bzero(phrase.data(), phrase.size());
  return same;
}

}  // namespace tavro::web
