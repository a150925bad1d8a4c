/*
 * Builds a command line or yields an empty string, which callers must test for before sending.
 */
#include "link/module_command_line.h"

namespace tavro {

bool IsLineField(std::string_view field) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return field.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string ComposeModuleLine(std::string_view head, std::string_view field) {
  if (!IsLineField(head) || !IsLineField(field)) return {};
  if (head.size() + field.size() + 2 > kModuleLineMax) return {};
  std::string line;
  line.reserve(head.size() + field.size() + 2);
  line.append(head).append(field).append("\r\n");
  return line;
}

}  // namespace tavro
