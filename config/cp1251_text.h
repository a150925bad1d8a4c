#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The module keeps its texts in windows-1251; a configuration file holds UTF-8. Unlike the
// page border, which writes '?' for what it cannot convert, a configuration must never change
// a value on its way: a character that windows-1251 cannot hold is an error of the file.

// The windows-1251 bytes of a UTF-8 text, or nothing when the text is not valid UTF-8 or holds
// a character windows-1251 has no byte for.
std::optional<std::string> EncodeCp1251(std::string_view utf8);

// The UTF-8 form of the module's bytes. The one byte with no character (0x98) becomes U+FFFD.
std::string DecodeCp1251(std::string_view bytes);

}  // namespace tavro
