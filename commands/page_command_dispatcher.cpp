#include "commands/page_command_dispatcher.h"

#include <cstdlib>
#include <string>

#include "link/device_link.h"

namespace tavro {

namespace {
bool StartsWith(std::string_view text, std::string_view code) {
  return text.substr(0, code.size()) == code;
}
}  // namespace

void PageCommandDispatcher::DispatchPageCommand(std::string_view text) {
  if (StartsWith(text, "CON,")) {
    std::string address(text.substr(4));
    link_.StartConnect(address.c_str());
    return;
  }
  if (StartsWith(text, "NAV,")) {
    std::string number(text.substr(4));
    if (std::strtol(number.c_str(), nullptr, 10) == 1) link_.EndSession();
    return;
  }
}

}  // namespace tavro
