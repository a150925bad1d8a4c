#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// A page sends a command by navigating to "app:" + command. Given the address as the engine
// reports it (percent-encoded, ASCII), returns the command in windows-1251 bytes when the
// address starts with "app:" in any case, or nothing for every other address.
std::optional<std::string> PageCommandFromAddress(std::string_view encoded_address);

// The same command when a served page hands over its text directly (UTF-8, as the page built it,
// the page's own escapes still in it): decoded as the window decodes the address, so that the
// module receives the same bytes from either.
std::string PageCommandFromText(std::string_view text);

}  // namespace tavro
