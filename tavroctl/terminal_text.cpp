/*
 * Copies text byte by byte, replacing control characters with four-character hexadecimal escapes.
 */
#include "tavroctl/terminal_text.h"

#include "link/module_command_line.h"

namespace tavro::ctl {

std::string TerminalText(std::string_view text, bool keep_line_ends) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (!IsControlCharacter(c) || (keep_line_ends && c == '\n')) {
      shown += c;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(c);
    shown += "\\x";
    // The high half comes first: DEL, 0x7f, splits into 7 and 15 and gives "\x7f".
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
  }
  return shown;
}

}  // namespace tavro::ctl
