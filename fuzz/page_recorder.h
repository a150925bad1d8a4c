#pragma once

// A window for the fuzz targets: keeps what the code under test asks of it and nothing more.
// Notices from worker threads are dropped: no target here waits for a handler.

#include <string>
#include <vector>

#include "page/page_host.h"
#include "session/session_owner.h"

namespace tavro::fuzz {

class PageRecorder : public SessionOwner, public PageHost {
 public:
  void Notify(OwnerNotice) override {}
  void CallPageFunction(const std::string& name, const std::vector<std::string>& args) override {
    calls.push_back({name, args});
  }
  void LoadPage(int number) override { pages.push_back(number); }
  void StartTicks() override { timer_running = true; }
  void StopTicks() override { timer_running = false; }
  // No target waits for a pause: what comes later is dropped, as a closing window drops it.
  void PostAfter(std::chrono::milliseconds, std::function<void()>) override {}
  void ShowMessageBox(const std::string&, const std::string&, BoxIcon) override { ++boxes; }

  void Clear() {
    calls.clear();
    pages.clear();
    boxes = 0;
  }

  std::vector<PageFunctionCall> calls;
  std::vector<int> pages;
  int boxes = 0;
  bool timer_running = false;
};

}  // namespace tavro::fuzz
