#pragma once

#include <string_view>

namespace tavro {

class DeviceLink;

// Turns the text of a page command (what follows "app:" in a page's navigation, as 8-bit
// windows-1251 bytes) into module command lines or into an action of the host.
// Runs on the window thread. Unknown or malformed commands are ignored without a word.
class PageCommandDispatcher {
 public:
  explicit PageCommandDispatcher(DeviceLink& link) : link_(link) {}

  void DispatchPageCommand(std::string_view text);

 private:
  DeviceLink& link_;
};

}  // namespace tavro
