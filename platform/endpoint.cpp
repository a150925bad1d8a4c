/*
 * Turns text into an IPv4 address and port, and back into text. Resolve tries FromDotted first and
 * asks the system's resolver only for what is not a dotted address, so a dotted one needs neither
 * the socket library nor a lookup. Failures come back as an empty optional, without a reason.
 */
#include "platform/endpoint.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "platform/socket_library.h"

namespace tavro::platform {

// The strict dotted form every system's inet_pton reads: four decimal numbers of at most 255,
// no leading zeros, nothing else. Read here so that no system's own variant can differ.
std::optional<Endpoint> Endpoint::FromDotted(const std::string& text, std::uint16_t port) {
  Endpoint endpoint;
  endpoint.port = port;
  int octets = 0;
  bool in_number = false;
  unsigned value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // "0" alone passes, but a second digit after it, as in "01", ends here.
      if (in_number && value == 0) return std::nullopt;  // a leading zero
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Tested after each digit, so value cannot overflow: "256" goes 2, 25, 256 and is refused.
      if (value > 255) return std::nullopt;
      if (!in_number) {
        if (++octets > 4) return std::nullopt;
        in_number = true;
      }
      endpoint.address[octets - 1] = static_cast<std::uint8_t>(value);
    } else if (c == '.' && in_number) {
      if (octets == 4) return std::nullopt;
      in_number = false;
      value = 0;
    } else {
      return std::nullopt;
    }
  }
  // Catches text that stops early: "1.2.3" and "1.2.3." both end with three octets, empty text
  // with none.
  if (octets < 4 || !in_number) return std::nullopt;
  return endpoint;
}

std::optional<Endpoint> Endpoint::Resolve(const std::string& name, std::uint16_t port) {
  if (std::optional<Endpoint> dotted = FromDotted(name, port)) return dotted;
  SocketLibrary library;
  if (!library.started()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  Endpoint endpoint;
  endpoint.port = port;
  const in_addr first = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  // The system keeps the address in network order, which is the written order, so the bytes are
  // copied unswapped.
  std::memcpy(endpoint.address.data(), &first, 4);
  freeaddrinfo(found);
  return endpoint;
}

std::string Endpoint::ToString() const {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]) + ":" + std::to_string(port);
}

}  // namespace tavro::platform
