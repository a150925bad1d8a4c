#pragma once

#include <string_view>

#include "commands/settings_batch_sender.h"

namespace tavro {

class DeviceLink;

// Turns the text of a page command (what follows "app:" in a page's navigation, as 8-bit
// windows-1251 bytes) into module command lines or into an action of the host.
// Runs on the window thread. Unknown or malformed commands are ignored without a word, and a
// command that would need a line longer than the module takes sends nothing at all.
class PageCommandDispatcher {
 public:
  explicit PageCommandDispatcher(DeviceLink& link) : link_(link), settings_batch_(link) {}

  void DispatchPageCommand(std::string_view text);

  SettingsBatchSender& settings_batch() { return settings_batch_; }

 private:
  void Send(const std::string& line);
  // The module drops the connection after a reset or a return to its defaults; give the line
  // time to leave, then go back to the connect page.
  void SendAndEndSession(const char* line);
  void EndSession();

  DeviceLink& link_;
  SettingsBatchSender settings_batch_;
};

}  // namespace tavro
