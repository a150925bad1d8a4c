#include "link/module_address.h"

#include <charconv>

#include "link/module_command_line.h"

namespace tavro {

bool SplitModuleAddress(std::string_view address, std::string& host, int& port) {
  size_t colon = address.rfind(':');
  host = std::string(address.substr(0, colon));
  port = ModuleAddress{}.port;
  if (colon == std::string_view::npos) return !host.empty();
  std::string_view digits = address.substr(colon + 1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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

}  // namespace tavro
