#pragma once

#include <string>
#include <string_view>

#include "page/page_command.h"

namespace tavro {

class PageHost;
class Session;

// Turns a page command into an operation of the session, or into a page of the host.
// Runs on the owner thread. Unknown or malformed commands are ignored without a word, and a
// command that would need a line longer than the module takes sends nothing at all.
class PageCommandDispatcher {
 public:
  PageCommandDispatcher(Session& session, PageHost& host) : session_(session), host_(host) {}

  void Dispatch(const PageCommand& command);
  // The text of a page command (what follows "app:" in a page's navigation, as 8-bit
  // windows-1251 bytes), read and dispatched.
  void DispatchPageCommand(std::string_view text) { Dispatch(ReadPageCommand(std::string(text))); }

 private:
  // The handlers; each gets the text after its command code.
  void Navigate(std::string_view rest);
  void Relay(std::string_view rest);
  void Reset();
  void Defaults();
  void ExplainTerminal(std::string_view rest);
  void SlotAction(std::string_view rest);
  void TableAction(std::string_view rest);

  // After the user's own end of a session (also when the link was down already): the main
  // page's cover, then the connect page.
  void BackToConnectPage();

  Session& session_;
  PageHost& host_;
};

}  // namespace tavro
