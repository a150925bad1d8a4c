/*
 * Parses the listen address and decides whether a request's Host and Origin headers belong to this
 * server. ReadPort and SameLetters do the shared reading and comparing. The plain HTTP checks
 * compare against the listen address, while the secure ones accept any well-formed name with the
 * right port and tie Origin to Host.
 */
#include "web/request_guard.h"

#include <cctype>
#include <charconv>

#include "platform/endpoint.h"

namespace tavro::web {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative char values, which header bytes above
    // 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint16_t> ReadPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error, so "80x" is caught only by comparing
  // end with the end of the text.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<ListenAddress> ListenAddress::Parse(std::string_view text, std::string* error) {
  ListenAddress listen;
  std::string_view host = text;
  listen.port = kDefaultPort;
  if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    std::optional<std::uint16_t> port = ReadPort(text.substr(colon + 1));
    if (!port) {
      *error = "the port must be a number from 1 to 65535";
      return std::nullopt;
    }
    listen.port = *port;
  }
  if (SameLetters(host, "localhost")) host = "127.0.0.1";
  if (!platform::Endpoint::FromDotted(std::string(host), listen.port)) {
    *error = "'" + std::string(host) + "' is not an IPv4 address such as 127.0.0.1";
    return std::nullopt;
  }
  listen.host = std::string(host);
  return listen;
}

bool ListenAddress::IsLoopback() const {
  auto endpoint = platform::Endpoint::FromDotted(host, port);
  return endpoint && endpoint->IsLoopback();
}

std::string ListenAddress::ToString() const {
  return host + ":" + std::to_string(port);
}

bool HostAllowed(std::string_view host, const ListenAddress& listen) {
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::optional<std::uint16_t> port = ReadPort(host.substr(colon + 1));
  if (!port || *port != listen.port) return false;
  std::string_view name = host.substr(0, colon);
  // "localhost" counts only while listening on loopback; on another address the name must equal
  // listen.host exactly.
  return name == listen.host || (listen.IsLoopback() && SameLetters(name, "localhost"));
}

bool SecureHostAllowed(std::string_view host, const ListenAddress& listen) {
  constexpr std::uint16_t kHttpsPort = 443;
  std::string_view name = host;
  // Browsers leave out the default port, so a bare name means 443: when listening on 8424,
  // "box.lan" is refused and "box.lan:8424" passes.
  std::uint16_t port = kHttpsPort;
  if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::optional<std::uint16_t> given = ReadPort(host.substr(colon + 1));
    if (!given) return false;
    port = *given;
    name = host.substr(0, colon);
  }
  if (port != listen.port || name.empty() || name.size() > 253) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  return true;
}

bool SecureOriginAllowed(std::string_view origin, std::string_view host) {
  constexpr std::string_view kScheme = "https://";
  // The scheme test comes first because substr throws when its start lies past the end of a
  // shorter origin. The rest must equal Host, port included.
  return origin.substr(0, kScheme.size()) == kScheme &&
         SameLetters(origin.substr(kScheme.size()), host);
}

bool OriginAllowed(std::string_view origin, const ListenAddress& listen) {
  constexpr std::string_view kScheme = "http://";
  if (origin.substr(0, kScheme.size()) != kScheme) return false;
  return HostAllowed(origin.substr(kScheme.size()), listen);
}

}  // namespace tavro::web
