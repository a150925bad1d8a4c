#pragma once

#include <optional>
#include <string_view>

namespace tavro {

class PageHost;
class Session;

// Turns the text of a page command (what follows "app:" in a page's navigation, as 8-bit
// windows-1251 bytes) into an operation of the session, or into a page of the host.
// Runs on the owner thread. Unknown or malformed commands are ignored without a word, and a
// command that would need a line longer than the module takes sends nothing at all.
class PageCommandDispatcher {
 public:
  // The module address of a connect command, or nothing for any other command.
  static std::optional<std::string_view> ConnectAddress(std::string_view command);

  PageCommandDispatcher(Session& session, PageHost& host) : session_(session), host_(host) {}

  void DispatchPageCommand(std::string_view text);

 private:
  struct Command;
  static const Command kCommands[];

  // The handlers; each gets the text after its command code.
  void Connect(std::string_view rest);
  void Navigate(std::string_view rest);
  void Reconnect(std::string_view rest);
  void Settings(std::string_view rest);
  void Relay(std::string_view rest);
  void Reset(std::string_view rest);
  void AskTable(std::string_view rest);
  void AskCounters(std::string_view rest);
  void SetClock(std::string_view rest);
  void Defaults(std::string_view rest);
  void AskParameters(std::string_view rest);
  void Terminal(std::string_view rest);
  void ExplainTerminal(std::string_view rest);
  void SlotAction(std::string_view rest);
  void TableAction(std::string_view rest);
  void NewSlot(std::string_view rest);

  // After the user's own end of a session (also when the link was down already): the main
  // page's cover, then the connect page.
  void BackToConnectPage();

  Session& session_;
  PageHost& host_;
};

}  // namespace tavro
