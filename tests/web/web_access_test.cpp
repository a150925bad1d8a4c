/*
 * Tests which Host and Origin values the secure request guard accepts and, when TAVRO_WEB_SECURE
 * is defined, how passwords are hashed and the users file is read. The guard test is built either
 * way. The users tests make their hashes with HashPassword, then give them straight to
 * PasswordMatches or put them into the text of a users file for Parse and Check.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/request_guard.h"

#ifdef TAVRO_WEB_SECURE
#include "web/logins.h"
#include "web/users.h"
#endif

namespace tavro::web {
namespace {

TEST(SecureRequestGuard, AnyNameWithThePortAndOnlyTheRequestsOwnOrigin) {
  const ListenAddress listen{"0.0.0.0", 8443};
  for (const char* host : {"tavro.lan:8443", "192.168.1.5:8443", "TAVRO-1.example.org:8443"}) {
    EXPECT_TRUE(SecureHostAllowed(host, listen)) << host;
  }
  // In turn: no port, another port, an empty port, an empty name, a space in the name, a path
  // after the port, and nothing at all.
  for (const char* host :
       {"tavro.lan", "tavro.lan:8424", "tavro.lan:", ":8443", "a b:8443", "evil.com:8443/x", ""}) {
    EXPECT_FALSE(SecureHostAllowed(host, listen)) << host;
  }
  // 443 is the default port of https, which browsers leave out of the Host header.
  EXPECT_TRUE(SecureHostAllowed("tavro.lan", ListenAddress{"0.0.0.0", 443}));

  EXPECT_TRUE(SecureOriginAllowed("https://tavro.lan:8443", "tavro.lan:8443"));
  EXPECT_TRUE(SecureOriginAllowed("https://Tavro.LAN:8443", "tavro.lan:8443"));
  // Wrong scheme, host and port, the opaque origin "null", no value, and text after a matching
  // origin, which a mere prefix comparison would let through.
  for (const char* origin : {"http://tavro.lan:8443", "https://evil.com:8443",
                             "https://tavro.lan:8444", "null", "", "https://tavro.lan:8443.evil"}) {
    EXPECT_FALSE(SecureOriginAllowed(origin, "tavro.lan:8443")) << origin;
  }
}

#ifdef TAVRO_WEB_SECURE

TEST(Users, HashesAreSaltedYescryptAndOnlyTheRightPasswordMatches) {
  std::string first = HashPassword("correct horse");
  std::string second = HashPassword("correct horse");
  ASSERT_EQ(first.rfind("$y$", 0), 0u) << first;
  EXPECT_NE(first, second);  // a fresh salt each time
  EXPECT_EQ(first.find("correct"), std::string::npos);
  EXPECT_TRUE(PasswordMatches("correct horse", first));
  EXPECT_TRUE(PasswordMatches("correct horse", second));
  for (const char* wrong : {"correct horsE", "correct horse ", "", "correct"}) {
    EXPECT_FALSE(PasswordMatches(wrong, first)) << wrong;
  }
  EXPECT_FALSE(PasswordMatches("x", "*"));
  EXPECT_FALSE(PasswordMatches("x", ""));
}

TEST(Users, FileGivesEachNameItsRoleAndRefusesBadLinesByNumber) {
  const std::string anna = HashPassword("anna's password");
  const std::string boris = HashPassword("boris's password");
  std::string error;
  // The comment and the blank line give no user. Anna's line ends in CR LF and boris's in LF, so a
  // CR that was not dropped would end up in her hash.
  auto users =
      Users::Parse("# name:role:hash\n\nanna:operator:" + anna + "\r\nboris:viewer:" + boris + "\n",
                   "/etc/users", &error);
  ASSERT_TRUE(users) << error;
  EXPECT_EQ(users->Count(), 2u);
  auto checked = users->Check("anna", "anna's password");
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->role, Role::kOperator);
  checked = users->Check("boris", "boris's password");
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->role, Role::kViewer);
  EXPECT_FALSE(users->Check("boris", "anna's password"));
  EXPECT_FALSE(users->Check("carl", "anna's password"));

  struct Case {
    std::string text;
    const char* says;
  };
  for (const Case& c : {
           Case{"anna:operator:" + anna + "\nanna:viewer:" + boris + "\n", "/etc/users:2: user"},
           Case{"anna:admin:" + anna + "\n", "/etc/users:1: the role"},
           Case{"anna operator " + anna + "\n", "/etc/users:1: expected"},
           Case{"\nan na:viewer:" + anna + "\n", "/etc/users:2: a user name"},
           Case{"anna:viewer:plaintext\n", "/etc/users:1: the password hash"},
       }) {
    EXPECT_FALSE(Users::Parse(c.text, "/etc/users", &error)) << c.text;
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    // A message never quotes a hash: it may end up in a log.
    EXPECT_EQ(error.find("$y$"), std::string::npos) << error;
  }
}

#endif

}  // namespace
}  // namespace tavro::web
