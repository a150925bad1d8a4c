#include "link/leading_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tavro {

namespace {

// isspace() of the "C" locale.
bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  const char lower = static_cast<char>(c | 0x20);
  return base == 16 && lower >= 'a' && lower <= 'f';
}

// Where the white space and the sign end; `negative` tells the sign.
size_t SkipBlanksAndSign(std::string_view text, bool* negative) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  *negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    *negative = text[at] == '-';
    ++at;
  }
  return at;
}

// from_chars reports a number beyond the range without a value. Whether it was too large or too
// small follows from the position of its first significant digit and its exponent; both are far
// from zero when the range is left, so a rough sum decides.
bool IsTooLarge(std::string_view number, int base) {
  const long digit_weight = base == 16 ? 4 : 1;  // exponents of 2 for hexadecimal
  const char exponent_mark = base == 16 ? 'p' : 'e';
  long position = 0;  // of the first significant digit, relative to the point
  bool seen_point = false;
  bool seen_significant = false;
  size_t at = 0;
  for (; at < number.size(); ++at) {
    const char c = number[at];
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (IsDigit(c, base)) {
      if (c != '0') seen_significant = true;
      if (!seen_point && seen_significant) position += digit_weight;
      if (seen_point && !seen_significant) position -= digit_weight;
    } else {
      break;
    }
  }
  long exponent = 0;
  if (at < number.size() && (number[at] | 0x20) == exponent_mark) {
    ++at;
    bool negative = false;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) {
      negative = number[at] == '-';
      ++at;
    }
    for (; at < number.size() && IsDigit(number[at], 10); ++at) {
      if (exponent < 1000000) exponent = exponent * 10 + (number[at] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0;
}

}  // namespace

double LeadingDouble(std::string_view text) {
  bool negative = false;
  const size_t start = SkipBlanksAndSign(text, &negative);
  std::string_view rest = text.substr(start);
  if (rest.empty() || rest[0] == '+' || rest[0] == '-') return 0;  // no number at all

  int base = 10;
  std::chars_format format = std::chars_format::general;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] | 0x20) == 'x') {
    base = 16;
    format = std::chars_format::hex;
    rest.remove_prefix(2);
    // "0x" with no hexadecimal digits after it is the number 0 followed by an "x" (from_chars
    // would also take "inf" and "nan" here).
    if (rest.empty() || !(IsDigit(rest[0], 16) || rest[0] == '.')) return negative ? -0.0 : 0.0;
  }

  double value = 0;
  const std::from_chars_result read =
      std::from_chars(rest.data(), rest.data() + rest.size(), value, format);
  if (read.ec == std::errc::invalid_argument) {
    if (base == 16) return negative ? -0.0 : 0.0;
    return 0;
  }
  if (read.ec == std::errc::result_out_of_range) {
    const std::string_view number(rest.data(), static_cast<size_t>(read.ptr - rest.data()));
    value = IsTooLarge(number, base) ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

std::int64_t LeadingInteger(std::string_view text) {
  bool negative = false;
  const size_t start = SkipBlanksAndSign(text, &negative);
  const std::string_view rest = text.substr(start);
  if (rest.empty() || !IsDigit(rest[0], 10)) return 0;

  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  std::uint64_t magnitude = 0;
  const std::from_chars_result read =
      std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, 10);
  const bool too_large =
      read.ec == std::errc::result_out_of_range || magnitude > kLargest + (negative ? 1 : 0);
  if (too_large) {
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  if (negative)
    return magnitude == kLargest + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace tavro
