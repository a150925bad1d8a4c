#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tavro::platform {

// An IPv4 address and a port, the address in the order it is written.
struct Endpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;

  // A dotted IPv4 address taken as it is ("127.0.0.2"); nothing for any other text.
  static std::optional<Endpoint> FromDotted(const std::string& text, std::uint16_t port);

  // A dotted IPv4 address, or else a host name resolved to its first IPv4 address.
  static std::optional<Endpoint> Resolve(const std::string& name, std::uint16_t port);

  bool IsLoopback() const { return address[0] == 127; }

  // "127.0.0.2:2424".
  std::string ToString() const;

  bool operator==(const Endpoint&) const = default;
};

}  // namespace tavro::platform
