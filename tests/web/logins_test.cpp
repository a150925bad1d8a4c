// The logins of the browser server: cookies, lifetimes, the sockets that end with a login, and
// the throttling of password checks.
#include <gtest/gtest.h>

#ifdef TAVRO_WEB_SECURE

#include <memory>
#include <string>
#include <vector>

#include "web/logins.h"
#include "web/users.h"

namespace tavro::web {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = Logins::Clock;

const Clock::time_point kStart = Clock::time_point{} + hours(100);

struct CountingWatch : LoginWatch {
  int ended = 0;
  void LoginEnded() override { ++ended; }
};

TEST(Logins, CookieNamesALoginUntilItIsIdleOrClosed) {
  Logins logins(minutes(15));
  std::string token = logins.Open(User{"anna", Role::kOperator, ""}, kStart);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, logins.Open(User{"anna", Role::kOperator, ""}, kStart));
  auto used = logins.Use(token, kStart + minutes(14));
  ASSERT_TRUE(used);
  EXPECT_EQ(used->user, "anna");
  EXPECT_EQ(used->role, Role::kOperator);
  // Each use restarts the idle time.
  EXPECT_TRUE(logins.Use(token, kStart + minutes(28)));
  EXPECT_FALSE(logins.Use(token, kStart + minutes(43)));
  EXPECT_FALSE(logins.Use(token, kStart + minutes(44)));
  std::string other = logins.Open(User{"boris", Role::kViewer, ""}, kStart);
  logins.Close(other);
  EXPECT_FALSE(logins.Use(other, kStart));
  EXPECT_FALSE(logins.Use("", kStart));
  EXPECT_FALSE(logins.Use(token.substr(1), kStart));
}

TEST(Logins, ABusyLoginStillEndsAtItsLifetime) {
  Logins logins(minutes(15), hours(12));
  std::string token = logins.Open(User{"anna", Role::kOperator, ""}, kStart);
  Clock::time_point now = kStart;
  for (; now < kStart + hours(12); now += minutes(10)) ASSERT_TRUE(logins.Use(token, now));
  EXPECT_FALSE(logins.Use(token, now));
}

TEST(Logins, SocketsEndWithTheirLogin) {
  Logins logins(minutes(15));
  const User anna{"anna", Role::kOperator, HashPassword("anna's")};
  const User boris{"boris", Role::kViewer, HashPassword("boris's")};
  const User carla{"carla", Role::kOperator, HashPassword("carla's")};
  ASSERT_FALSE(boris.hash.empty());
  std::string a = logins.Open(anna, kStart);
  std::string b = logins.Open(boris, kStart);
  std::string c = logins.Open(carla, kStart);
  auto a_tab = std::make_shared<CountingWatch>(), a_other = std::make_shared<CountingWatch>();
  auto b_tab = std::make_shared<CountingWatch>(), c_tab = std::make_shared<CountingWatch>();
  logins.Watch(a, a_tab);
  logins.Watch(a, a_other);
  logins.Watch(b, b_tab);
  logins.Watch(c, c_tab);
  {
    // A socket that closed first is simply let go of.
    auto gone = std::make_shared<CountingWatch>();
    logins.Watch(b, gone);
  }

  // Logged out: both of its tabs end, and nothing else.
  logins.Close(a);
  EXPECT_EQ(a_tab->ended, 1);
  EXPECT_EQ(a_other->ended, 1);
  EXPECT_EQ(b_tab->ended, 0);
  logins.Close(a);
  EXPECT_EQ(a_tab->ended, 1);

  // A socket opened under a login that is already over ends at once.
  auto late = std::make_shared<CountingWatch>();
  logins.Watch(a, late);
  EXPECT_EQ(late->ended, 1);

  // The users file changed: a user gone, or a role or a password that changed, ends that login.
  auto e_tab = std::make_shared<CountingWatch>();
  logins.Watch(logins.Open(anna, kStart), e_tab);
  std::string error;
  auto users = Users::Parse("boris:viewer:" + boris.hash + "\ncarla:operator:" + carla.hash + "\n",
                            "users", &error);
  ASSERT_TRUE(users) << error;
  logins.KeepOnly(*users);
  EXPECT_EQ(e_tab->ended, 1);  // anna is no longer in the file
  EXPECT_EQ(b_tab->ended, 0);
  EXPECT_EQ(c_tab->ended, 0);
  auto changed = Users::Parse("boris:operator:" + boris.hash + "\ncarla:operator:" +
                                  HashPassword("carla's new") + "\n",
                              "users", &error);
  ASSERT_TRUE(changed) << error;
  logins.KeepOnly(*changed);
  EXPECT_EQ(b_tab->ended, 1);  // now an operator: logs in again to be one
  EXPECT_EQ(c_tab->ended, 1);  // a new password
  EXPECT_EQ(logins.Count(), 0u);

  // Idle too long: the sweep ends it without the socket having to say anything.
  std::string d = logins.Open(anna, kStart);
  auto d_tab = std::make_shared<CountingWatch>();
  logins.Watch(d, d_tab);
  logins.Sweep(kStart + minutes(14));
  EXPECT_EQ(d_tab->ended, 0);
  logins.Sweep(kStart + minutes(15));
  EXPECT_EQ(d_tab->ended, 1);
  EXPECT_FALSE(logins.Use(d, kStart + minutes(15)));
}

TEST(Logins, OneCheckAtATimePerAddressAndPerNameAndBurstsAreRefusedAtOnce) {
  Logins logins;
  // Checked now: nothing to wait for.
  EXPECT_FALSE(logins.Reserve("10.0.0.1", "anna", kStart));
  // Meanwhile the same address (any name) and the same name (any address) wait.
  EXPECT_EQ(logins.Reserve("10.0.0.1", "boris", kStart), Logins::kFirstDelay);
  EXPECT_EQ(logins.Reserve("10.0.0.2", "anna", kStart), Logins::kFirstDelay);
  // Somebody else is not held up.
  EXPECT_FALSE(logins.Reserve("10.0.0.2", "boris", kStart));
  logins.Succeeded("10.0.0.2", "boris");

  struct Step {
    int at;         // seconds after the start
    bool reserved;  // a check may start
    int wait;       // else: seconds to wait
  };
  // Failures of 10.0.0.1 as anna: each doubles the wait, up to the slowest; attempts while
  // waiting are refused and add nothing to the wait.
  logins.Failed("10.0.0.1", "anna", kStart);
  const std::vector<Step> steps = {{0, false, 1},  {1, true, 0},   {1, false, 2},  {2, false, 1},
                                   {3, true, 0},   {3, false, 4},  {7, true, 0},   {7, false, 8},
                                   {15, true, 0},  {15, false, 16}, {31, true, 0},  {31, false, 30},
                                   {61, true, 0},  {61, false, 30}};
  for (const Step& step : steps) {
    const Clock::time_point now = kStart + seconds(step.at);
    auto wait = logins.Reserve("10.0.0.1", "anna", now);
    ASSERT_EQ(!wait.has_value(), step.reserved) << "at " << step.at;
    if (step.reserved) {
      logins.Failed("10.0.0.1", "anna", now);
    } else {
      EXPECT_EQ(*wait, seconds(step.wait)) << "at " << step.at;
    }
  }
  // The name waits wherever it comes from; another name from elsewhere does not.
  EXPECT_EQ(logins.Reserve("10.0.0.9", "anna", kStart + seconds(61)), seconds(30));
  EXPECT_FALSE(logins.Reserve("10.0.0.9", "carla", kStart + seconds(61)));
  logins.Succeeded("10.0.0.9", "carla");
  // A success forgets the failures of its address and its name.
  auto later = kStart + seconds(91);
  ASSERT_FALSE(logins.Reserve("10.0.0.1", "anna", later));
  logins.Succeeded("10.0.0.1", "anna");
  ASSERT_FALSE(logins.Reserve("10.0.0.1", "anna", later));
  logins.Failed("10.0.0.1", "anna", later);
  EXPECT_EQ(logins.Reserve("10.0.0.1", "anna", later), seconds(1));
}

TEST(Logins, NamesThatCannotExistAreThrottledAsOneAndChecksInAllAreBounded) {
  Logins logins;
  ASSERT_FALSE(logins.Reserve("10.0.0.1", std::string(5000, 'x'), kStart));
  logins.Failed("10.0.0.1", std::string(5000, 'x'), kStart);
  // Another invented name from another address waits behind it.
  EXPECT_EQ(logins.Reserve("10.0.0.2", "no such name!", kStart), seconds(1));

  // Checks waiting for the checker are bounded in all, whoever asks.
  std::vector<std::string> addresses;
  for (size_t i = 0; i < Logins::kMostPendingChecks; ++i) {
    addresses.push_back("10.0.1." + std::to_string(i));
    ASSERT_FALSE(logins.Reserve(addresses.back(), "user" + std::to_string(i), kStart));
  }
  EXPECT_EQ(logins.Reserve("10.0.2.1", "someone", kStart), seconds(1));
  logins.Succeeded(addresses.front(), "user0");
  EXPECT_FALSE(logins.Reserve("10.0.2.1", "someone", kStart));
}

TEST(Logins, CookieIsHttpOnlyStrictAndAHostCookieUnderTls) {
  EXPECT_EQ(LoginCookie("ab12", true),
            "__Host-tavro_login=ab12; Path=/; HttpOnly; SameSite=Strict; Secure");
  EXPECT_EQ(LoginCookie("ab12", false), "tavro_login=ab12; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(ExpiredLoginCookie(true).rfind("__Host-tavro_login=;", 0), 0u);
  EXPECT_NE(ExpiredLoginCookie(true).find("Max-Age=0"), std::string::npos);
  struct Case {
    const char* header;
    bool secure;
    const char* token;
  };
  const Case cases[] = {
      {"a=1; tavro_login=ff00; b=2", false, "ff00"},
      {"tavro_login=ff00", false, "ff00"},
      {"xtavro_login=ff00", false, ""},
      {"", false, ""},
      {"__Host-tavro_login=ff00", true, "ff00"},
      // Under TLS only the host cookie counts: a plain one could have been set by another
      // host or over plain HTTP.
      {"tavro_login=ff00", true, ""},
      {"tavro_login=aa; __Host-tavro_login=bb", true, "bb"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoginToken(c.header, c.secure), c.token) << c.header;
}

}  // namespace
}  // namespace tavro::web

#endif
