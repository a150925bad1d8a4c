/*
 * Turns what a page sends, an "app:" address or the bare command text, into windows-1251 bytes:
 * percent escapes are undone first, then the UTF-8 they spell is converted.
 */
#include "page/page_command_address.h"

#include <strings.h>

#include "link/cp1251.h"

namespace tavro {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass: a "%" that does not start a valid escape stays as it is.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" among the last two characters has no room for two digits and is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}
}  // namespace

std::optional<std::string> PageCommandFromAddress(std::string_view encoded_address) {
  // The length is tested first because a string_view need not end in a NUL that would stop
  // strncasecmp.
  if (encoded_address.size() < 4 || strncasecmp(encoded_address.data(), "app:", 4) != 0) {
    return std::nullopt;
  }
  return Utf8ToCp1251(PercentDecode(encoded_address.substr(4)));
}

}  // namespace tavro

namespace tavro {

std::string PageCommandFromText(std::string_view text) {
  return Utf8ToCp1251(PercentDecode(text));
}

}  // namespace tavro
