/*
 * Turns address text into a host and port in three layers: a plain split, the checks on length and
 * characters, and a canonical text form. Each layer calls the one before it, so a key exists only
 * for an address that parses.
 */
#include "link/module_address.h"

#include <cctype>
#include <charconv>

#include "link/module_command_line.h"

namespace tavro {

bool SplitModuleAddress(std::string_view address, std::string& host, int& port) {
  size_t colon = address.rfind(':');
  // Without a colon the count is npos, so substr takes the whole text: "nx.local" keeps port 2424.
  host = std::string(address.substr(0, colon));
  port = ModuleAddress{}.port;
  if (colon == std::string_view::npos) return !host.empty();
  std::string_view digits = address.substr(colon + 1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars must use up every character: "80x" stops early and fails, while "02424" gives 2424.
  // By now both outputs are already overwritten, even when the result is false.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 1 ||
      value > 65535 || host.empty()) {
    return false;
  }
  port = value;
  return true;
}

std::optional<ModuleAddress> ParseModuleAddress(std::string_view text) {
  ModuleAddress address;
  if (text.size() > kLongestModuleAddress || !IsLineField(text) ||
      !SplitModuleAddress(text, address.host, address.port) ||
      address.host.find_first_of(" \t,;") != std::string::npos) {
    return std::nullopt;
  }
  return address;
}

std::optional<std::string> ModuleAddressKey(std::string_view text) {
  std::optional<ModuleAddress> address = ParseModuleAddress(text);
  if (!address) return std::nullopt;
  for (char& c : address->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return address->host + ":" + std::to_string(address->port);
}

}  // namespace tavro
