#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::web {

// Where the browser server listens: a dotted IPv4 address and a port.
struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;

  static constexpr std::uint16_t kDefaultPort = 8424;

  // "ADDR", "ADDR:PORT" or "localhost[:PORT]"; nothing, with the reason in *error, otherwise.
  static std::optional<ListenAddress> Parse(std::string_view text, std::string* error);
  bool IsLoopback() const;
  // "127.0.0.1:8424".
  std::string ToString() const;
};

// Whether a request's Host header names this server: its own address or "localhost", with its
// port. A name that merely resolves here (a rebound DNS name) does not.
bool HostAllowed(std::string_view host, const ListenAddress& listen);

// Whether an Origin header is one of this server's own pages ("http://" and an allowed host).
bool OriginAllowed(std::string_view origin, const ListenAddress& listen);

// Under TLS a browser reaches the server by whatever name its certificate holds, and a name
// rebound to this address fails the certificate check before any request is made: any host
// name, with the server's port (none for 443), gets through.
bool SecureHostAllowed(std::string_view host, const ListenAddress& listen);

// Under TLS, an Origin must be the page's own: "https://" and the request's own Host.
bool SecureOriginAllowed(std::string_view origin, std::string_view host);

}  // namespace tavro::web
