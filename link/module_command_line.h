#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// The lines the program sends to the module: "$NX," + keyword + fields + CR LF, built whole in a
// 64-byte buffer, so at most 63 characters.
//
// A line that would not fit is never cut (a cut line is a different command), and a text field
// that carries its own CR, LF or NUL is refused, so that text from outside (a page, a command line,
// a broker) can never turn one command into two or end it early. Either way no line comes out and
// nothing is sent.
constexpr size_t kModuleLineBuffer = 64;
constexpr size_t kModuleLineMax = kModuleLineBuffer - 1;

// A character the module keeps in a name it stores (access point, HTCL host, its password):
// visible ASCII other than ",", which separates the fields of its lines. The module answers
// "#ERR" to a name with any other character, and would read a "," as the end of the name.
constexpr bool IsModuleNameCharacter(char c) {
  return c > ' ' && c < 127 && c != ',';
}

// A control character (C0 or DEL): no module line carries one, and no terminal should be handed
// one that came from outside.
constexpr bool IsControlCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// True when `field` may stand inside a module command line.
bool IsLineField(std::string_view field);

// `head` + `field` + CR LF, or an empty text when the field is refused or the line too long.
std::string ComposeModuleLine(std::string_view head, std::string_view field = {});

}  // namespace tavro
