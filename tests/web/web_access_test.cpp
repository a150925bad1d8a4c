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
  for (const char* host :
       {"tavro.lan", "tavro.lan:8424", "tavro.lan:", ":8443", "a b:8443", "evil.com:8443/x", ""}) {
    EXPECT_FALSE(SecureHostAllowed(host, listen)) << host;
  }
  EXPECT_TRUE(SecureHostAllowed("tavro.lan", ListenAddress{"0.0.0.0", 443}));

  EXPECT_TRUE(SecureOriginAllowed("https://tavro.lan:8443", "tavro.lan:8443"));
  EXPECT_TRUE(SecureOriginAllowed("https://Tavro.LAN:8443", "tavro.lan:8443"));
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

TEST(Logins, CookieNamesALoginUntilItIsIdleOrClosed) {
  Logins logins(std::chrono::minutes(15));
  const auto start = Logins::Clock::time_point{} + std::chrono::hours(1);
  std::string token = logins.Open(User{"anna", Role::kOperator, ""}, start);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, logins.Open(User{"anna", Role::kOperator, ""}, start));
  auto used = logins.Use(token, start + std::chrono::minutes(14));
  ASSERT_TRUE(used);
  EXPECT_EQ(used->user, "anna");
  EXPECT_EQ(used->role, Role::kOperator);
  // Each use restarts the idle time.
  EXPECT_TRUE(logins.Use(token, start + std::chrono::minutes(28)));
  EXPECT_FALSE(logins.Use(token, start + std::chrono::minutes(43)));
  EXPECT_FALSE(logins.Use(token, start + std::chrono::minutes(44)));
  std::string other = logins.Open(User{"boris", Role::kViewer, ""}, start);
  logins.Close(other);
  EXPECT_FALSE(logins.Use(other, start));
  EXPECT_FALSE(logins.Use("", start));
  EXPECT_FALSE(logins.Use(token.substr(1), start));
}

TEST(Logins, FailuresSlowTheirAddressDownMoreEachTimeAndASuccessForgetsThem) {
  Logins logins;
  const auto now = Logins::Clock::time_point{} + std::chrono::hours(1);
  using std::chrono::seconds;
  EXPECT_EQ(logins.WaitBeforeCheck("10.0.0.1", now), Logins::Clock::duration::zero());
  EXPECT_EQ(logins.Failed("10.0.0.1", now), seconds(1));
  EXPECT_EQ(logins.WaitBeforeCheck("10.0.0.1", now), seconds(1));
  EXPECT_EQ(logins.WaitBeforeCheck("10.0.0.2", now), Logins::Clock::duration::zero());
  EXPECT_EQ(logins.Failed("10.0.0.1", now + seconds(1)), seconds(2));
  EXPECT_EQ(logins.Failed("10.0.0.1", now + seconds(3)), seconds(4));
  // Attempts made at once, while blocked, queue behind each other.
  EXPECT_EQ(logins.Failed("10.0.0.1", now + seconds(3)), seconds(12));
  for (int i = 0; i < 20; ++i) logins.Failed("10.0.0.3", now + seconds(1000 * i));
  EXPECT_LE(logins.WaitBeforeCheck("10.0.0.3", now + seconds(19000)), Logins::kSlowest);
  logins.Succeeded("10.0.0.1");
  EXPECT_EQ(logins.WaitBeforeCheck("10.0.0.1", now), Logins::Clock::duration::zero());
}

TEST(Logins, CookieIsHttpOnlyStrictAndSecureUnderTls) {
  EXPECT_EQ(LoginCookie("ab12", true),
            "tavro_login=ab12; Path=/; HttpOnly; SameSite=Strict; Secure");
  EXPECT_EQ(LoginCookie("ab12", false), "tavro_login=ab12; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_NE(ExpiredLoginCookie(true).find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(LoginToken("a=1; tavro_login=ff00; b=2"), "ff00");
  EXPECT_EQ(LoginToken("tavro_login=ff00"), "ff00");
  EXPECT_EQ(LoginToken("xtavro_login=ff00"), "");
  EXPECT_EQ(LoginToken(""), "");
}

#endif

}  // namespace
}  // namespace tavro::web
