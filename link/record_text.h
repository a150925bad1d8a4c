#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace tavro {

// The record's numbers and texts as they are shown and published. Written with to_chars, which
// never looks at the locale: the toolkit switches the C library to the user's, where printf
// would write a decimal comma.

std::string DecimalText(long value);

// Two decimals, rounded, with a point ("23.50", "-273.00"); nothing for a value that cannot be
// written so.
std::string TwoDecimals(float value);

// A text field of the record, up to its NUL or its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace tavro
