#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/refresh_tick.h"
#include "commands/page_command_dispatcher.h"
#include "commands/settings_batch_sender.h"
#include "link/device_link.h"
#include "link/view_host.h"

namespace tavro {

// The core of the program as the window sees it: the device link, the settings batch, the
// page-command dispatcher and the refresh tick, built and wired once. The window holds exactly
// one; the tests build the same object with a recording window.
//
// Window thread, except where DeviceLink says otherwise.
class SessionController {
 public:
  explicit SessionController(ViewHost& host);
  ~SessionController();
  SessionController(const SessionController&) = delete;
  SessionController& operator=(const SessionController&) = delete;

  // First set-up: no session.
  void Initialize();

  // A page command: the text after "app:", in windows-1251 bytes.
  void DispatchPageCommand(std::string_view text);
  // A message a worker thread sent to the window.
  void HandleMessage(ViewMessage message);
  // The refresh timer fired.
  void OnTick();

  // Ends the session and joins every worker without a word to the module. The window must
  // first have released any worker waiting in SendMessage. Safe to call twice.
  void Shutdown();

  // Where the debug logs and the send log go (the current directory unless told otherwise).
  void SetLogFolder(const std::filesystem::path& folder);

  DeviceLink& link() { return link_; }
  SettingsBatchSender& settings_batch() { return settings_batch_; }
  RefreshTick& tick() { return tick_; }
  size_t RunningWorkers() const {
    return link_.RunningWorkers() + settings_batch_.RunningWorkers();
  }

 private:
  ViewHost& host_;
  DeviceLink link_;
  SettingsBatchSender settings_batch_;
  PageCommandDispatcher dispatcher_;
  RefreshTick tick_;
  size_t shown_progress_sent_ = 0;  // the batch count the page shows
};

}  // namespace tavro
