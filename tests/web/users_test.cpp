// The users file's hashes and the passwords checked against them.

#include <gtest/gtest.h>

#ifdef TAVRO_WEB_SECURE
#include <crypt.h>

#include <string>

#include "web/users.h"

namespace tavro::web {
namespace {

using namespace std::string_literals;

// A hash of `password` by the method (and cost) of `setting`, as another tool would make it.
std::string HashBy(const char* setting, const std::string& password) {
  // The braces zero the work area, as the first crypt_r call on it needs. The returned pointer may
  // lead into it, so the text has to become a std::string before this function ends.
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), setting, &data);
  // A failure shows as null or as text that begins with "*". Both turn into an empty string, so a
  // caller has a single case to test.
  return hash != nullptr && hash[0] != '*' ? hash : "";
}

TEST(Users, OnlyYescryptAndSha512CryptHashesAreTakenAndARefusalNamesItsLine) {
  struct Case {
    const char* method;
    std::string hash;
    bool taken;
  };
  const Case cases[] = {
      {"yescrypt", HashPassword("boris's password"), true},
      {"sha512crypt", HashBy("$6$0123456789abcdef", "boris's password"), true},
      {"sha512crypt with rounds", HashBy("$6$rounds=6000$0123456789abcdef", "boris's password"),
       true},
      {"md5crypt", HashBy("$1$01234567", "boris's password"), false},
      {"sha256crypt", HashBy("$5$0123456789abcdef", "boris's password"), false},
      {"bcrypt", HashBy("$2b$05$abcdefghijklmnopqrstuu", "boris's password"), false},
      {"des", HashBy("ab", "boris's password"), false},
      {"yescrypt setting without its hash", "$y$j9T$0123456789abcdef", false},
      {"sha512crypt without its hash", "$6$0123456789abcdef", false},
  };
  const std::string anna = "anna:operator:" + HashPassword("anna's password") + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ASSERT_FALSE(c.hash.empty()) << "this system's crypt(3) cannot make it";
    std::string error;
    auto users =
        Users::Parse("# users\n" + anna + "boris:viewer:" + c.hash + "\n", "/etc/users", &error);
    if (c.taken) {
      ASSERT_TRUE(users) << error;
      auto boris = users->Check("boris", "boris's password");
      ASSERT_TRUE(boris);
      EXPECT_EQ(boris->role, Role::kViewer);
      EXPECT_FALSE(users->Check("boris", "anna's password"));
    } else {
      EXPECT_FALSE(users);
      // With position 0, rfind looks only at the start of the text, so this is a prefix test.
      EXPECT_EQ(error.rfind("/etc/users:3: the password hash ", 0), 0u) << error;
      // A message never quotes a hash: it may end up in a log.
      EXPECT_EQ(error.find(c.hash.substr(c.hash.size() - 8)), std::string::npos) << error;
    }
  }
}

// crypt(3) reads a password up to its first NUL byte: such a password would stand for the
// shorter one before it.
TEST(Users, APasswordHoldingANulByteIsNeitherHashedNorMatched) {
  // The s suffix keeps the bytes after the NUL; a plain literal would be cut to "correct horse" or
  // to nothing.
  EXPECT_EQ(HashPassword("correct horse\0battery"s), "");
  EXPECT_EQ(HashPassword("\0correct horse"s), "");
  const std::string yescrypt = HashPassword("correct horse");
  const std::string sha512 = HashBy("$6$0123456789abcdef", "correct horse");
  std::string error;
  auto users = Users::Parse("anna:operator:" + yescrypt + "\nboris:viewer:" + sha512 + "\n",
                            "/etc/users", &error);
  ASSERT_TRUE(users) << error;
  for (const std::string& hash : {yescrypt, sha512}) {
    EXPECT_TRUE(PasswordMatches("correct horse", hash));
  }
  // These hold 14, 21 and 27 bytes, but crypt(3) would read the same 13 of each, so only a check
  // for the NUL itself can tell them from the right password.
  for (const std::string& password :
       {"correct horse\0"s, "correct horse\0battery"s, "correct horse\0correct horse"s}) {
    SCOPED_TRACE(password.size());
    for (const std::string& hash : {yescrypt, sha512}) {
      EXPECT_FALSE(PasswordMatches(password, hash)) << hash.substr(0, 3);
    }
    for (const char* name : {"anna", "boris", "carl"}) {
      EXPECT_FALSE(users->Check(name, password)) << name;
    }
  }
  EXPECT_TRUE(users->Check("anna", "correct horse"));
  EXPECT_TRUE(users->Check("boris", "correct horse"));
}

}  // namespace
}  // namespace tavro::web

#endif
