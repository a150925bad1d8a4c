#pragma once

#include <QString>
#include <string_view>

namespace tavro {

// The module's bytes as the traffic console shows them: windows-1251 turned into Unicode, one
// trailing CR LF left out (every entry is one line), and everything that would not show as
// itself made a visible escape: CR "\r", LF "\n", TAB "\t", other control bytes and the byte
// without a character "\xNN", and a backslash "\\", so that an escape can be told from text.
QString ModuleTextForDisplay(std::string_view bytes);
// The same, added to the end of `out`.
void AppendModuleText(QString& out, std::string_view bytes);

// Characters that do not show as themselves: controls, format characters (the bidi overrides
// and isolates, zero-width marks, the soft hyphen), line and paragraph separators, surrogates,
// private use, unassigned code points and the replacement character.
bool IsHiddenCharacter(char32_t code);

// Unicode text with every hidden character as "\u{XXXX}" and a backslash as "\\".
QString EscapeHiddenCharacters(const QString& text);

}  // namespace tavro
