#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The module speaks 8-bit windows-1251; pages and files speak Unicode. These convert at the
// borders. The byte 0x98, the one without a character, reads as U+FFFD.

std::string Cp1251ToUtf8(std::string_view bytes);

// Characters that windows-1251 cannot write become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);

// The same conversion where nothing may change on the way (a configuration file's values):
// nothing at all when the text is not well-formed UTF-8 or holds a character windows-1251 has
// no byte for.
std::optional<std::string> Utf8ToCp1251Exact(std::string_view utf8);

}  // namespace tavro
