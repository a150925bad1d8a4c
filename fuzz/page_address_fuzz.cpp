// The border between the page and the host: the navigation address that carries a page command,
// and the code page conversions on both sides.
//
// Promises checked:
//  - an address is a page command exactly when it starts with "app:" in any case; decoding never
//    makes the command longer, and an address without escapes or non-ASCII bytes is taken as is;
//  - every module byte becomes valid UTF-8 for the page and comes back as the same byte (the one
//    byte with no character, 0x98, comes back as '?');
//  - what comes from the page converts to bytes that survive the way to the page and back;
//  - no byte of the page's side turns into a different ASCII character for the module: the
//    separators and line ends that the command channel cuts at can only come from themselves.

#include <strings.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "link/cp1251.h"
#include "page/page_command.h"

namespace {

using tavro::Cp1251ToUtf8;
using tavro::PageCommandFromAddress;
using tavro::Utf8ToCp1251;

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kShortest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

size_t CountOf(std::string_view text, char c) {
  size_t n = 0;
  for (char x : text) n += x == c ? 1 : 0;
  return n;
}

// Every ASCII character of the converted text was there as itself in the page's text; only the
// stand-in '?' may appear more often.
void CheckNoNewAscii(std::string_view page_text, std::string_view module_bytes) {
  for (int c = 0; c < 0x80; ++c) {
    if (c == '?') continue;
    FUZZ_CHECK(CountOf(module_bytes, static_cast<char>(c)) <=
               CountOf(page_text, static_cast<char>(c)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Module bytes to the page and back.
  const std::string utf8 = Cp1251ToUtf8(text);
  FUZZ_CHECK(IsValidUtf8(utf8));
  std::string expected = text;
  for (char& c : expected) {
    if (static_cast<unsigned char>(c) == 0x98) c = '?';
  }
  FUZZ_CHECK(Utf8ToCp1251(utf8) == expected);

  // Page text to module bytes, and those survive the round trip.
  const std::string bytes = Utf8ToCp1251(text);
  FUZZ_CHECK(bytes.size() <= text.size());
  FUZZ_CHECK(Utf8ToCp1251(Cp1251ToUtf8(bytes)) == bytes);
  CheckNoNewAscii(text, bytes);

  // The navigation address.
  const auto command = PageCommandFromAddress(text);
  const bool is_app = size >= 4 && strncasecmp(text.c_str(), "app:", 4) == 0;
  FUZZ_CHECK(command.has_value() == is_app);
  if (command) {
    FUZZ_CHECK(command->size() <= size - 4);
    std::string_view rest = std::string_view(text).substr(4);
    bool plain = rest.find('%') == std::string_view::npos;
    for (char c : rest) plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain) FUZZ_CHECK(*command == rest);
  }
  return 0;
}
