#include "web/logins.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>

namespace tavro::web {

namespace {

constexpr std::string_view kCookieName = "tavro_login";
constexpr size_t kTokenBytes = 32;
// Addresses remembered for their failures before the oldest are let go.
constexpr size_t kMostAddresses = 10000;

std::string RandomToken() {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string token;
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

std::string CookieAttributes(bool secure) {
  return std::string("; Path=/; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

}  // namespace

std::string Logins::Open(const User& user, Clock::time_point now) {
  DropIdle(now);
  std::string token = RandomToken();
  logins_[token] = Login{user.name, user.role, now};
  return token;
}

std::optional<Logins::Login> Logins::Use(std::string_view token, Clock::time_point now) {
  auto found = logins_.find(token);
  if (found == logins_.end()) return std::nullopt;
  if (now - found->second.last_used >= idle_) {
    logins_.erase(found);
    return std::nullopt;
  }
  found->second.last_used = now;
  return found->second;
}

void Logins::Close(std::string_view token) {
  if (auto found = logins_.find(token); found != logins_.end()) logins_.erase(found);
}

void Logins::DropIdle(Clock::time_point now) {
  std::erase_if(logins_, [&](const auto& entry) { return now - entry.second.last_used >= idle_; });
}

Logins::Clock::duration Logins::WaitBeforeCheck(const std::string& address,
                                                Clock::time_point now) const {
  auto found = failures_.find(address);
  if (found == failures_.end() || found->second.blocked_until <= now) return {};
  return found->second.blocked_until - now;
}

Logins::Clock::duration Logins::Failed(const std::string& address, Clock::time_point now) {
  if (failures_.size() >= kMostAddresses && !failures_.contains(address)) {
    std::erase_if(failures_, [&](const auto& entry) { return entry.second.blocked_until <= now; });
  }
  Failures& failures = failures_[address];
  failures.count = std::min(failures.count + 1, 16);
  Clock::duration delay = kFirstDelay * (1 << std::min(failures.count - 1, 5));
  delay = std::min<Clock::duration>(delay, kSlowest);
  failures.blocked_until = std::max(failures.blocked_until, now) + delay;
  return failures.blocked_until - now;
}

std::string LoginCookie(const std::string& token, bool secure) {
  return std::string(kCookieName) + "=" + token + CookieAttributes(secure);
}

std::string ExpiredLoginCookie(bool secure) {
  return std::string(kCookieName) + "=" + CookieAttributes(secure) + "; Max-Age=0";
}

std::string LoginToken(std::string_view header) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.substr(0, kCookieName.size() + 1) == std::string(kCookieName) + "=") {
      return std::string(pair.substr(kCookieName.size() + 1));
    }
  }
  return {};
}

}  // namespace tavro::web
