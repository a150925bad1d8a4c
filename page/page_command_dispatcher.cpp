#include "page/page_command_dispatcher.h"

#include <string>

#include "link/leading_number.h"
#include "page/page_functions.h"
#include "page/page_host.h"
#include "session/session.h"

namespace tavro {

namespace {

// The character at `index`, or NUL past the end, as a C string would read it.
char At(std::string_view text, size_t index) {
  return index < text.size() ? text[index] : '\0';
}

// After "ICAT,": one to three digits, ended by a comma, naming slot 1 to 20. Returns the slot
// and the action character after the comma, or slot 0 when malformed.
struct Slot {
  int number = 0;
  char action = '\0';
};
Slot ReadSlot(std::string_view rest) {
  Slot result;
  int number = 0;
  size_t at = 0;
  while (at < rest.size() && rest[at] != ',') {
    char c = rest[at];
    if (c < '0' || c > '9' || at >= 3) return result;
    number = number * 10 + (c - '0');
    ++at;
  }
  if (at == 0 || At(rest, at) != ',' || number < 1 || number > 20) return result;
  result.number = number;
  result.action = At(rest, at + 1);
  return result;
}

}  // namespace

void PageCommandDispatcher::Dispatch(const PageCommand& command) {
  const std::string_view rest = command.arguments();
  switch (command.code) {
    case PageCommandCode::kConnect:
      session_.Connect(rest);
      return;
    case PageCommandCode::kNavigate:
      Navigate(rest);
      return;
    case PageCommandCode::kReconnect:
      // From the cover of a lost module: the same address again, while the page waits under
      // its cover; the new main page or the page's BadConnect follows.
      session_.Reconnect();
      return;
    case PageCommandCode::kSettings:
      session_.SendSettings(rest);
      return;
    case PageCommandCode::kRelay:
      Relay(rest);
      return;
    case PageCommandCode::kReset:
      Reset();
      return;
    case PageCommandCode::kAskTable:
      session_.RequestTable();
      return;
    case PageCommandCode::kAskCounters:
      session_.RequestCounters();
      return;
    case PageCommandCode::kSetClock:
      session_.SetClock(rest);
      return;
    case PageCommandCode::kDefaults:
      Defaults();
      return;
    case PageCommandCode::kAskParameters:
      session_.RequestParameters();
      return;
    case PageCommandCode::kTerminal:
      host_.OnTerminalCommand();
      // The terminal's text goes out as typed, without the "$NX," prefix.
      session_.SendTyped(rest);
      return;
    case PageCommandCode::kExplainTerminal:
      ExplainTerminal(rest);
      return;
    case PageCommandCode::kSlotAction:
      SlotAction(rest);
      return;
    case PageCommandCode::kTableAction:
      TableAction(rest);
      return;
    case PageCommandCode::kNewSlot:
      session_.DefineSlot(rest);
      return;
    case PageCommandCode::kUnknown:
      return;
  }
}

void PageCommandDispatcher::BackToConnectPage() {
  host_.CallPageFunction(page_function::kDisplayBadConnection, {"1"});
  host_.LoadPage(kConnectPage);
}

void PageCommandDispatcher::Navigate(std::string_view rest) {
  if (LeadingInteger(rest) != 1) return;
  session_.Disconnect();
  BackToConnectPage();
}

void PageCommandDispatcher::Relay(std::string_view rest) {
  char relay = At(rest, 0);
  char state = At(rest, 2);
  if ((relay != '1' && relay != '2') || At(rest, 1) != ',' || (state != '0' && state != '1')) {
    return;
  }
  // The page passes the state it shows; the module is told the other one.
  session_.SetRelay(relay - '0', state == '0');
}

void PageCommandDispatcher::Reset() {
  session_.Reset();
  BackToConnectPage();
}

void PageCommandDispatcher::Defaults() {
  session_.RestoreDefaults();
  BackToConnectPage();
}

// Nothing goes to the module: the host tells the page what the typed line would do.
void PageCommandDispatcher::ExplainTerminal(std::string_view text) {
  const std::string words = host_.TerminalLineWords(text);
  if (!words.empty()) host_.CallAskingPage(page_function::kTerminalWords, {words});
}

void PageCommandDispatcher::SlotAction(std::string_view rest) {
  Slot slot = ReadSlot(rest);
  Session::SlotChange change;
  switch (slot.action) {
    case '0':
      change = Session::SlotChange::kOff;
      break;
    case '1':
      change = Session::SlotChange::kOn;
      break;
    case '2':
      change = Session::SlotChange::kDelete;
      break;
    default:
      return;
  }
  if (slot.number == 0) return;
  session_.ChangeSlot(slot.number, change);
}

void PageCommandDispatcher::TableAction(std::string_view rest) {
  char action = At(rest, 0);
  if (action == '0') session_.SetTableEnabled(false);
  if (action == '1') session_.SetTableEnabled(true);
}

}  // namespace tavro
