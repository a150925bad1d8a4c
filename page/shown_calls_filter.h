#pragma once

#include <string>
#include <vector>

#include "page/page_host.h"
#include "page/shown_calls.h"

namespace tavro {

// A page host in front of another that keeps one document between ticks (the window's view):
// a tick's calls reach it without those whose values the document already shows. Whoever shows
// the document calls Forget() when it may no longer show them: a new document, or calls that
// the page reported as failed.
class ShownCallsFilter : public PageHost {
 public:
  explicit ShownCallsFilter(PageHost& shown_by) : shown_by_(shown_by) {}

  void Forget() { shown_.Forget(); }

  void CallPageFunction(const std::string& name, const std::vector<std::string>& args) override {
    shown_by_.CallPageFunction(name, args);
  }
  void CallPageFunctions(const std::vector<PageFunctionCall>& calls) override {
    std::vector<PageFunctionCall> unshown = shown_.Unshown(calls);
    if (!unshown.empty()) shown_by_.CallPageFunctions(unshown);
  }
  void LoadPage(int number) override { shown_by_.LoadPage(number); }
  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) override {
    shown_by_.ShowMessageBox(text, caption, icon);
  }
  void OnTerminalCommand() override { shown_by_.OnTerminalCommand(); }
  std::string TerminalLineWords(std::string_view line) override {
    return shown_by_.TerminalLineWords(line);
  }
  void CallAskingPage(const std::string& name, const std::vector<std::string>& args) override {
    shown_by_.CallAskingPage(name, args);
  }

 private:
  PageHost& shown_by_;
  ShownCalls shown_;
};

}  // namespace tavro
