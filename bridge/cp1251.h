#pragma once

#include <string>
#include <string_view>

namespace tavro {

// The module speaks 8-bit windows-1251; pages speak Unicode. These two convert at the borders.

std::string Cp1251ToUtf8(std::string_view bytes);

// Characters that windows-1251 cannot write become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace tavro
