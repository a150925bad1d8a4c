#pragma once

#include <string>
#include <string_view>

namespace tavro::ctl {

// Text that came from the module, made safe to print on a terminal: a control character (C0 or
// DEL) would let a module clear the screen, move the cursor or retitle the window, so each is
// printed as an escape such as "\x1b". Everything else is kept as it came, letters in UTF-8 or
// windows-1251 included. With `keep_line_ends` a line feed stays, for the program's own texts of
// several lines that quote the module.
std::string TerminalText(std::string_view text, bool keep_line_ends = false);

}  // namespace tavro::ctl
