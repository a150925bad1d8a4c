#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/login_watch.h"
#include "web/users.h"

namespace tavro::web {

// The browser server's logins, each behind a random cookie value, and the throttling
// of password checks per client address and per name. Server thread only; the clock is passed
// in, so tests can move it.
//
// Throttling never holds a connection: an attempt is either checked now or refused at once with
// how long to wait. One check at a time per address and per name; after a failure that address
// and that name wait kFirstDelay before their next check, twice as long after each further
// failure, up to kSlowest (a wait is never added onto another, so no burst buys anyone hours).
class Logins {
 public:
  using Clock = std::chrono::steady_clock;

  struct Login {
    std::string user;
    Role role = Role::kViewer;
    std::string hash;  // the user's hash when logged in: a changed password ends the login
    Clock::time_point opened;
    Clock::time_point last_used;
  };

  // A login unused for this long is over: the next request asks for the password again.
  static constexpr std::chrono::minutes kIdle{15};
  // However busy, a login ends this long after it was opened.
  static constexpr std::chrono::hours kLongest{12};
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kSlowest{30};
  // Failures are forgotten this long after their wait has passed.
  static constexpr std::chrono::minutes kForgetFailures{15};
  // Password checks waiting for the checker at once, from all addresses; more are refused.
  static constexpr size_t kMostPendingChecks = 8;

  explicit Logins(Clock::duration idle = kIdle, Clock::duration longest = kLongest)
      : idle_(idle), longest_(longest) {}

  // A new login: the value its cookie carries (64 hex digits from the system's random source).
  std::string Open(const User& user, Clock::time_point now);
  // The login a cookie value names, while it is neither idle too long nor past its lifetime; its
  // idle time restarts.
  std::optional<Login> Use(std::string_view token, Clock::time_point now);
  // Ends the login, and whatever watches it.
  void Close(std::string_view token);

  // `watch` ends when the login `token` ends; it is let go of when it is gone first.
  void Watch(const std::string& token, std::weak_ptr<LoginWatch> watch);
  // Ends the logins that are idle too long or past their lifetime, and what watches them.
  void Sweep(Clock::time_point now);
  // The users file was read again: logins of users who are gone, or whose role or password
  // changed, end.
  void KeepOnly(const Users& users);

  // Reserves the password check of an attempt from `address` for `name`. Nothing when it may be
  // checked now (then Failed or Succeeded must follow); otherwise how long to wait first.
  std::optional<Clock::duration> Reserve(const std::string& address, const std::string& name,
                                         Clock::time_point now);
  // The reserved check failed: that address and that name wait before their next.
  void Failed(const std::string& address, const std::string& name, Clock::time_point now);
  // The reserved check succeeded: their failures are forgotten.
  void Succeeded(const std::string& address, const std::string& name);

  size_t Count() const { return logins_.size(); }

 private:
  struct Failures {
    int count = 0;
    bool checking = false;
    Clock::time_point blocked_until;
  };
  using FailureMap = std::map<std::string, Failures, std::less<>>;
  bool Over(const Login& login, Clock::time_point now) const;
  // Ends the logins `ended` says, and tells their watches.
  template <typename Ended>
  void EndWhere(Ended ended);
  static Failures& Entry(FailureMap& map, const std::string& key, Clock::time_point now);
  static void Release(FailureMap& map, const std::string& key);

  Clock::duration idle_;
  Clock::duration longest_;
  std::map<std::string, Login, std::less<>> logins_;
  std::multimap<std::string, std::weak_ptr<LoginWatch>, std::less<>> watches_;
  FailureMap by_address_;
  FailureMap by_name_;
  size_t pending_checks_ = 0;
};

// The cookie that carries a login. Under TLS (`secure`) it is a "__Host-" cookie the browser
// sends over HTTPS only and lets no other host or path set.
std::string LoginCookie(const std::string& token, bool secure);
// The cookie that ends a login in the browser.
std::string ExpiredLoginCookie(bool secure);
// The login cookie's value in a request's Cookie header; empty when there is none.
std::string LoginToken(std::string_view cookie_header, bool secure);

}  // namespace tavro::web
