/*
 * Keeps logins in memory by random token, ends them together with what watches them, and throttles
 * password checks. Open stores a login, and Use finds and refreshes it by the token that
 * LoginToken reads from a Cookie header. Close, Sweep and KeepOnly only pick which logins end;
 * EndWhere does the removing and the telling. Reserve marks an address and a name as being
 * checked, and Failed or Succeeded clears both marks and gives back the pending place.
 */
#include "web/logins.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tavro::web {

namespace {

constexpr std::string_view kCookieName = "tavro_login";
constexpr std::string_view kSecureCookieName = "__Host-tavro_login";
constexpr size_t kTokenBytes = 32;
// Addresses (and names) remembered for their failures before the oldest are let go.
constexpr size_t kMostRemembered = 10000;
// Every name that could not stand in the users file is throttled as one.
constexpr std::string_view kNoSuchName = "\n";

std::string RandomToken() {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  // getrandom may fill less than was asked for, so each round continues behind the bytes already
  // there.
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

std::string_view CookieName(bool secure) {
  return secure ? kSecureCookieName : kCookieName;
}

std::string CookieAttributes(bool secure) {
  return std::string("; Path=/; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

// Names that fail ValidUserName share one entry, so making up new ones neither fills the map nor
// escapes the wait.
std::string NameKey(const std::string& name) {
  return ValidUserName(name) ? name : std::string(kNoSuchName);
}

}  // namespace

std::string Logins::Open(const User& user, Clock::time_point now) {
  // Sweeping first keeps logins that are over from piling up between timed sweeps.
  Sweep(now);
  std::string token = RandomToken();
  logins_[token] = Login{user.name, user.role, user.hash, now, now};
  return token;
}

bool Logins::Over(const Login& login, Clock::time_point now) const {
  // Both limits are inclusive: with the default idle time, a login last used exactly 15 minutes
  // ago is over.
  return now - login.last_used >= idle_ || now - login.opened >= longest_;
}

std::optional<Logins::Login> Logins::Use(std::string_view token, Clock::time_point now) {
  auto found = logins_.find(token);
  if (found == logins_.end()) return std::nullopt;
  if (Over(found->second, now)) {
    Close(token);
    return std::nullopt;
  }
  found->second.last_used = now;
  return found->second;
}

template <typename Ended>
void Logins::EndWhere(Ended ended) {
  // Holds strong references, so a watch locked here stays alive until it has been told, even if
  // its owner lets go of it meanwhile.
  std::vector<std::shared_ptr<LoginWatch>> told;
  for (auto login = logins_.begin(); login != logins_.end();) {
    if (!ended(login->second)) {
      ++login;
      continue;
    }
    auto [first, last] = watches_.equal_range(login->first);
    for (auto watch = first; watch != last; ++watch) {
      if (auto alive = watch->second.lock()) told.push_back(std::move(alive));
    }
    watches_.erase(first, last);
    login = logins_.erase(login);
  }
  // Told last: a watch that ends may come back here (it is gone from the books by then).
  for (const auto& watch : told) watch->LoginEnded();
}

void Logins::Close(std::string_view token) {
  auto found = logins_.find(token);
  if (found == logins_.end()) return;
  // Compared by address, so exactly this login ends; map nodes do not move while others are
  // erased.
  const Login* closing = &found->second;
  EndWhere([closing](const Login& login) { return &login == closing; });
}

void Logins::Watch(const std::string& token, std::weak_ptr<LoginWatch> watch) {
  // The login may have ended before its watch was registered; the watch is told at once, since no
  // later EndWhere would find it.
  if (!logins_.contains(token)) {
    if (auto alive = watch.lock()) alive->LoginEnded();
    return;
  }
  // Watches that are gone are let go of here, so that a long login's list does not grow.
  auto [first, last] = watches_.equal_range(token);
  for (auto it = first; it != last;) it = it->second.expired() ? watches_.erase(it) : std::next(it);
  watches_.emplace(token, std::move(watch));
}

void Logins::Sweep(Clock::time_point now) {
  EndWhere([this, now](const Login& login) { return Over(login, now); });
}

void Logins::KeepOnly(const Users& users) {
  EndWhere([&users](const Login& login) {
    // Open copied the role and hash into the login, so a difference here means the users file
    // changed since then.
    const User* user = users.Find(login.user);
    return user == nullptr || user->role != login.role || user->hash != login.hash;
  });
}

Logins::Failures& Logins::Entry(FailureMap& map, const std::string& key, Clock::time_point now) {
  // Room is made only for a new key; one already present never pushes another out.
  if (map.size() >= kMostRemembered && !map.contains(key)) {
    std::erase_if(map, [&](const auto& entry) {
      return !entry.second.checking && entry.second.blocked_until + kForgetFailures <= now;
    });
    while (map.size() >= kMostRemembered) {
      // Still full: the one whose wait ends first goes.
      auto soonest = map.end();
      for (auto it = map.begin(); it != map.end(); ++it) {
        // An entry under check stays, because its mark is what holds back a second check for the
        // same key. If all are under check, the map may grow past the limit.
        if (it->second.checking) continue;
        if (soonest == map.end() || it->second.blocked_until < soonest->second.blocked_until) {
          soonest = it;
        }
      }
      if (soonest == map.end()) break;
      map.erase(soonest);
    }
  }
  Failures& failures = map[key];
  // A stale count restarts at zero, so the next failure costs the first delay again; a wait that
  // ended 15 minutes ago is stale.
  if (failures.count > 0 && failures.blocked_until + kForgetFailures <= now) failures.count = 0;
  return failures;
}

std::optional<Logins::Clock::duration> Logins::Reserve(const std::string& address,
                                                       const std::string& name,
                                                       Clock::time_point now) {
  const std::string name_key = NameKey(name);
  Clock::duration wait{};
  // With 8 checks pending, even an address and name without failures are told to wait a second.
  if (pending_checks_ >= kMostPendingChecks) wait = kFirstDelay;
  for (const FailureMap* map : {&by_address_, &by_name_}) {
    auto found = map->find(map == &by_address_ ? address : name_key);
    if (found == map->end()) continue;
    if (found->second.checking) wait = std::max<Clock::duration>(wait, kFirstDelay);
    if (found->second.blocked_until > now) wait = std::max(wait, found->second.blocked_until - now);
  }
  // Both keys are looked at before either is marked, so a refused attempt changes nothing and the
  // caller gets the longer of the two waits.
  if (wait > Clock::duration::zero()) return wait;
  Entry(by_address_, address, now).checking = true;
  Entry(by_name_, name_key, now).checking = true;
  ++pending_checks_;
  return std::nullopt;
}

void Logins::Failed(const std::string& address, const std::string& name, Clock::time_point now) {
  for (auto [map, key] : {std::pair{&by_address_, address}, std::pair{&by_name_, NameKey(name)}}) {
    Failures& failures = Entry(*map, key, now);
    failures.checking = false;
    failures.count = std::min(failures.count + 1, 16);
    // Waits run 1, 2, 4, 8, 16 seconds; the sixth failure gives 32, cut to 30. The capped shift
    // keeps later counts from overflowing.
    Clock::duration delay = kFirstDelay * (1 << std::min(failures.count - 1, 5));
    failures.blocked_until = now + std::min<Clock::duration>(delay, kSlowest);
  }
  if (pending_checks_ > 0) --pending_checks_;
}

void Logins::Succeeded(const std::string& address, const std::string& name) {
  by_address_.erase(address);
  by_name_.erase(NameKey(name));
  if (pending_checks_ > 0) --pending_checks_;
}

std::string LoginCookie(const std::string& token, bool secure) {
  return std::string(CookieName(secure)) + "=" + token + CookieAttributes(secure);
}

std::string ExpiredLoginCookie(bool secure) {
  // Name and path must match those of LoginCookie, or the browser would keep the old cookie beside
  // this one.
  return std::string(CookieName(secure)) + "=" + CookieAttributes(secure) + "; Max-Age=0";
}

std::string LoginToken(std::string_view header, bool secure) {
  const std::string prefix = std::string(CookieName(secure)) + "=";
  while (!header.empty()) {
    size_t end = header.find(';');
    // Without a semicolon, end is npos and substr takes the whole rest, which makes this the last
    // pair.
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The prefix includes the equals sign, so a cookie whose name merely starts the same does not
    // match. The first match wins.
    if (pair.substr(0, prefix.size()) == prefix) return std::string(pair.substr(prefix.size()));
  }
  return {};
}

}  // namespace tavro::web
