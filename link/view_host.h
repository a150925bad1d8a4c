#pragma once

#include <string>
#include <vector>

namespace tavro {

// The view's user messages: the one way a worker thread reaches the window thread.
enum ViewMessage : unsigned {
  WM_SHOW_LINK_LOST = 1037,
  WM_LINK_FAILED = 1040,
  WM_LINK_CONNECTED = 1041,
  WM_BATCH_DONE = 1042,
};

enum class BoxIcon { kError, kWarning };

struct PageFunctionCall {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const PageFunctionCall& other) const = default;
};

// Page numbers of the page store.
constexpr int kMainPage = 3001;
constexpr int kConnectPage = 3002;

// What the device link, the command channel and the refresh tick need of the window.
// The program implements it with Qt in CTavroView; tests implement it with a recorder.
class ViewHost {
 public:
  virtual ~ViewHost() = default;

  // Any thread but the window thread: hands the message to the window thread and returns
  // once its handler has run there.
  virtual void SendMessage(ViewMessage message) = 0;

  // Window thread only. Texts are 8-bit windows-1251, as the module and the record hold them.
  virtual void CallPageFunction(const std::string& name, const std::vector<std::string>& args) = 0;
  // Several calls in order, each made whatever became of the one before.
  virtual void CallPageFunctions(const std::vector<PageFunctionCall>& calls) {
    for (const auto& call : calls) CallPageFunction(call.name, call.args);
  }
  virtual void LoadPage(int number) = 0;
  virtual void StartRefreshTimer() = 0;  // every 450 ms until stopped
  virtual void StopRefreshTimer() = 0;
  // Modal; returns when the user has closed it. Texts are UTF-8 (the program's own words).
  virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                              BoxIcon icon) = 0;
};

}  // namespace tavro
