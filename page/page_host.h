#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/session_events.h"

namespace tavro {

struct PageFunctionCall {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const PageFunctionCall& other) const = default;
};

// Page numbers of the page store.
constexpr int kMainPage = 3001;
constexpr int kConnectPage = 3002;

// What the pages need of whatever shows them: the window's browser view implements it with Qt,
// the tests with a recorder. Owner thread only.
class PageHost {
 public:
  virtual ~PageHost() = default;

  // Texts are 8-bit windows-1251, as the module and the record hold them.
  virtual void CallPageFunction(const std::string& name, const std::vector<std::string>& args) = 0;
  // Several calls in order, each made whatever became of the one before.
  virtual void CallPageFunctions(const std::vector<PageFunctionCall>& calls) {
    for (const auto& call : calls) CallPageFunction(call.name, call.args);
  }
  virtual void LoadPage(int number) = 0;
  // Modal; returns when the user has closed it. Texts are UTF-8 (the program's own words).
  virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                              BoxIcon icon) = 0;
  // A command typed into the main page's terminal is about to go to the module: told before the
  // line leaves, so that no part of its answer can come back unmarked.
  virtual void OnTerminalCommand() {}
  // A line being typed into the main page's terminal, not sent: what it would ask of the
  // module, in words (UTF-8), or nothing when this host does not tell.
  virtual std::string TerminalLineWords(std::string_view /*line*/) { return {}; }
  // A page function for the page whose command is being handled, and no other: the answer to a
  // question only that page asked. A host with one page calls it as any other.
  virtual void CallAskingPage(const std::string& name, const std::vector<std::string>& args) {
    CallPageFunction(name, args);
  }
};

}  // namespace tavro
