#pragma once

#include <string_view>

namespace tavro {

class DeviceLink;
class SettingsBatchSender;
class ViewHost;

// Turns the text of a page command (what follows "app:" in a page's navigation, as 8-bit
// windows-1251 bytes) into module command lines or into an action of the host.
// Runs on the window thread. Unknown or malformed commands are ignored without a word, and a
// command that would need a line longer than the module takes sends nothing at all.
class PageCommandDispatcher {
 public:
  PageCommandDispatcher(DeviceLink& link, SettingsBatchSender& settings_batch, ViewHost& host)
      : link_(link), settings_batch_(settings_batch), host_(host) {}

  void DispatchPageCommand(std::string_view text);

 private:
  struct Command;
  static const Command kCommands[];

  // The handlers; each gets the text after its command code.
  void Connect(std::string_view rest);
  void Navigate(std::string_view rest);
  void Settings(std::string_view rest);
  void Relay(std::string_view rest);
  void Reset(std::string_view rest);
  void AskTable(std::string_view rest);
  void AskCounters(std::string_view rest);
  void SetClock(std::string_view rest);
  void Defaults(std::string_view rest);
  void AskParameters(std::string_view rest);
  void Terminal(std::string_view rest);
  void SlotAction(std::string_view rest);
  void TableAction(std::string_view rest);
  void NewSlot(std::string_view rest);

  void Send(std::string_view line);
  // The module drops the connection after a reset or a return to its defaults; give the line
  // time to leave, then go back to the connect page.
  void SendAndEndSession(std::string_view line);

  DeviceLink& link_;
  SettingsBatchSender& settings_batch_;
  ViewHost& host_;
};

}  // namespace tavro
