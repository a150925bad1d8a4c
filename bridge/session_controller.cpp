#include "bridge/session_controller.h"

#include <string>
#include <vector>

#include "link/cp1251.h"
#include "link/page_functions.h"

namespace tavro {

namespace {

constexpr const char* kRefusedText = "Модуль отказался принять: ";
constexpr const char* kBoxCaption = "Tavro";

}  // namespace

SessionController::SessionController(ViewHost& host)
    : host_(host),
      link_(host),
      settings_batch_(link_, host),
      dispatcher_(link_, settings_batch_, host),
      tick_(link_, host) {}

SessionController::~SessionController() {
  Shutdown();
}

void SessionController::Initialize() {
  link_.Initialize();
}

void SessionController::DispatchPageCommand(std::string_view text) {
  dispatcher_.DispatchPageCommand(text);
}

void SessionController::HandleMessage(ViewMessage message) {
  if (message == WM_BATCH_DONE) {
    SettingsBatchSender::Progress progress = settings_batch_.FormProgress();
    std::vector<std::string> counts = {std::to_string(progress.sent),
                                       std::to_string(progress.total)};
    shown_progress_sent_ = 0;
    host_.CallPageFunction(page_function::kDisplayUpdateDiv, {"0"});
    host_.CallPageFunction(page_function::kBatchDone, counts);
    // The page now shows what the module holds; the box says which of the user's settings it
    // would not take, as the send log writes it.
    if (std::optional<RefusedLine> refused = settings_batch_.FormRefusal()) {
      host_.ShowMessageBox(kRefusedText + Cp1251ToUtf8(refused->text), kBoxCaption,
                           BoxIcon::kWarning);
    }
    return;
  }
  link_.HandleMessage(message);
}

void SessionController::OnTick() {
  tick_.OnTick();
  // A settings batch under way shows its count; the sender never waits for the window for it.
  if (!settings_batch_.Running()) return;
  SettingsBatchSender::Progress progress = settings_batch_.FormProgress();
  if (progress.sent == shown_progress_sent_ || progress.total == 0) return;
  shown_progress_sent_ = progress.sent;
  host_.CallPageFunction(page_function::kBatchProgress,
                         {std::to_string(progress.sent), std::to_string(progress.total)});
}

void SessionController::Shutdown() {
  // The end of the session wakes the batch sender's pauses; then every thread can be joined.
  link_.End(EndReason::kProgramExit);
  settings_batch_.Shutdown();
  link_.Shutdown();
}

void SessionController::SetLogFolder(const std::filesystem::path& folder) {
  link_.SetLogFolder(folder);
  settings_batch_.SetSendLogFolder(folder);
}

}  // namespace tavro
