#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "link/cp1251.h"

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

// The same in UTF-8, for people and files (the record holds the module's windows-1251).
template <size_t N>
std::string FieldUtf8(const char (&field)[N]) {
  return Cp1251ToUtf8(FieldText(field));
}

}  // namespace tavro
