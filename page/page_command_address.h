#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// A page sends a command by navigating to "app:" + command. Given the address as the engine
// reports it (percent-encoded, ASCII), returns the command in windows-1251 bytes when the
// address starts with "app:" in any case, or nothing for every other address.
std::optional<std::string> PageCommandFromAddress(std::string_view encoded_address);

}  // namespace tavro
