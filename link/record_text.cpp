/*
 * Formats numbers in stack buffers; each string is built up to the pointer to_chars returns,
 * because to_chars writes no NUL.
 */
#include "link/record_text.h"

#include <charconv>

namespace tavro {

std::string DecimalText(long value) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  return std::string(text, end);
}

std::string TwoDecimals(float value) {
  // The largest float has 39 integer digits, so everything fits.
  char text[64];
  auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                              std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return {};
  return std::string(text, result.ptr);
}

}  // namespace tavro
