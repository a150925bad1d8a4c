#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "web/users.h"

namespace tavro::web {

// The browser server's logged-in sessions, each behind a random cookie value, and the slowing of
// failed logins per client address. Server thread only; the clock is passed in, so tests can
// move it.
class Logins {
 public:
  using Clock = std::chrono::steady_clock;

  struct Login {
    std::string user;
    Role role = Role::kViewer;
    Clock::time_point last_used;
  };

  // A login unused for this long is over: the next request asks for the password again.
  static constexpr std::chrono::minutes kIdle{15};
  // The first failed login of an address is answered after this, each further one after twice
  // the one before, up to kSlowest; a success forgets the failures.
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kSlowest{30};

  explicit Logins(Clock::duration idle = kIdle) : idle_(idle) {}

  // A new login: the value its cookie carries (64 hex digits from the system's random source).
  std::string Open(const User& user, Clock::time_point now);
  // The login a cookie value names, when it has not been idle too long; its idle time restarts.
  std::optional<Login> Use(std::string_view token, Clock::time_point now);
  void Close(std::string_view token);

  // How long an attempt from `address` must wait before its password is even checked: other
  // attempts' failures have slowed it down.
  Clock::duration WaitBeforeCheck(const std::string& address, Clock::time_point now) const;
  // A failed attempt: how long to hold its answer back.
  Clock::duration Failed(const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& address) { failures_.erase(address); }

  size_t Count() const { return logins_.size(); }

 private:
  struct Failures {
    int count = 0;
    Clock::time_point blocked_until;
  };
  void DropIdle(Clock::time_point now);

  Clock::duration idle_;
  std::map<std::string, Login, std::less<>> logins_;
  std::map<std::string, Failures> failures_;
};

// The cookie that carries a login; with `secure` (TLS) the browser sends it over HTTPS only.
std::string LoginCookie(const std::string& token, bool secure);
// The cookie that ends a login in the browser.
std::string ExpiredLoginCookie(bool secure);
// The login cookie's value in a request's Cookie header; empty when there is none.
std::string LoginToken(std::string_view cookie_header);

}  // namespace tavro::web
