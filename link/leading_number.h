#pragma once

#include <cstdint>
#include <string_view>

namespace tavro {

// Numbers read from the start of a text by the rules of the C library's strtod and strtol in
// the "C" locale: leading white space skipped, an optional sign, then as much as forms a number;
// 0 when nothing does. Without any locale: the program runs under the user's, whose decimal
// point may be a comma, and the module always writes a dot.

// Decimal or hexadecimal ("0x1p3") floating point, "inf", "infinity" and "nan" in any case.
// Out of range gives +-HUGE_VAL, below the smallest number +-0.
double LeadingDouble(std::string_view text);

// A decimal integer; out of range gives the limit on that side.
std::int64_t LeadingInteger(std::string_view text);

}  // namespace tavro
