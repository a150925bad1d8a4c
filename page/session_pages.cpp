#include "page/session_pages.h"

#include <string>
#include <vector>

#include "link/cp1251.h"
#include "page/main_page_calls.h"
#include "page/page_command.h"
#include "page/page_functions.h"

namespace tavro {

namespace {

constexpr const char* kRefusedText = "Модуль отказался принять: ";
constexpr const char* kBoxCaption = "Tavro";

// The reason the connect page gives after "Невозможно подключиться к модулю"; none when the
// system gave none.
std::string ConnectFailureText(ConnectFailure failure) {
  switch (failure) {
    case ConnectFailure::kNone:
      return {};
    case ConnectFailure::kBadAddress:
      return "адрес модуля указан неверно";
    case ConnectFailure::kRefused:
      return "соединение отклонено: по этому адресу модуль не принимает подключений";
    case ConnectFailure::kTimedOut:
      return "нет ответа: по этому адресу никто не ответил вовремя";
    case ConnectFailure::kUnreachable:
      return "адрес недоступен: нет пути к этой сети";
    case ConnectFailure::kOther:
      break;
  }
  return "ошибка сети";
}

}  // namespace

SessionPages::SessionPages(SessionOwner& owner, PageHost& host, SessionPoller* poller)
    : host_(host), session_(owner, *this, poller), dispatcher_(session_, host) {}

SessionPages::~SessionPages() {
  session_.Shutdown();
}

void SessionPages::DispatchPageAddress(std::string_view encoded_address) {
  std::optional<std::string> command = PageCommandFromAddress(encoded_address);
  if (command && !command->empty()) dispatcher_.Dispatch(ReadPageCommand(std::move(*command)));
}

void SessionPages::OnConnected() {
  host_.LoadPage(kMainPage);
}

void SessionPages::OnConnectFailed() {
  host_.CallPageFunction(page_function::kBadConnect,
                         {Utf8ToCp1251(ConnectFailureText(session_.last_connect_failure()))});
}

void SessionPages::OnEnded(EndReason reason) {
  // The user's own end is followed by the connect page (PageCommandDispatcher); a lost module
  // leaves the main page under its cover, with its way back.
  if (reason == EndReason::kModuleClosed || reason == EndReason::kWatchdog) {
    const PageFunctionCall cover = LostModuleCover();
    host_.CallPageFunction(cover.name, cover.args);
  }
}

void SessionPages::OnReading(const DeviceState& reading) {
  host_.CallPageFunctions(MainPageCalls(reading));
}

void SessionPages::OnBatchProgress(size_t sent, size_t total) {
  host_.CallPageFunction(page_function::kBatchProgress,
                         {std::to_string(sent), std::to_string(total)});
}

void SessionPages::OnBatchDone(size_t sent, size_t total,
                               const std::optional<RefusedLine>& refused) {
  host_.CallPageFunction(page_function::kDisplayUpdateDiv, {"0"});
  host_.CallPageFunction(page_function::kBatchDone, {std::to_string(sent), std::to_string(total)});
  // The page now shows what the module holds; the box says which of the user's settings it
  // would not take, as the send log writes it.
  if (refused) {
    host_.ShowMessageBox(kRefusedText + Cp1251ToUtf8(refused->text), kBoxCaption,
                         BoxIcon::kWarning);
  }
}

void SessionPages::OnNotice(const std::string& text, const std::string& caption, BoxIcon icon) {
  host_.ShowMessageBox(text, caption, icon);
}

}  // namespace tavro
