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

struct PageCommandDispatcher::Command {
  std::string_view code;  // case-sensitive; the command's text begins with it
  void (PageCommandDispatcher::*handle)(std::string_view rest);
};

// Tested in this order; the first code that begins the text takes it.
const PageCommandDispatcher::Command PageCommandDispatcher::kCommands[] = {
    {"CON,", &PageCommandDispatcher::Connect},
    {"NAV,", &PageCommandDispatcher::Navigate},
    {"SET1;", &PageCommandDispatcher::Settings},
    {"SET2;", &PageCommandDispatcher::Settings},
    {"REL,", &PageCommandDispatcher::Relay},
    {"RST,", &PageCommandDispatcher::Reset},
    {"UCT", &PageCommandDispatcher::AskTable},
    {"UCA", &PageCommandDispatcher::AskCounters},
    {"RTC,", &PageCommandDispatcher::SetClock},
    {"DEF,", &PageCommandDispatcher::Defaults},
    {"UPS", &PageCommandDispatcher::AskParameters},
    {"NCS,", &PageCommandDispatcher::Terminal},
    {"NCX,", &PageCommandDispatcher::ExplainTerminal},
    {"ICAT,", &PageCommandDispatcher::SlotAction},
    {"ACAT,", &PageCommandDispatcher::TableAction},
    {"NCAT,", &PageCommandDispatcher::NewSlot},
    {"RCN", &PageCommandDispatcher::Reconnect},
};

void PageCommandDispatcher::DispatchPageCommand(std::string_view text) {
  for (const Command& command : kCommands) {
    if (text.substr(0, command.code.size()) == command.code) {
      (this->*command.handle)(text.substr(command.code.size()));
      return;
    }
  }
}

std::optional<std::string_view> PageCommandDispatcher::ConnectAddress(std::string_view command) {
  constexpr std::string_view kConnect = "CON,";
  if (command.substr(0, kConnect.size()) != kConnect) return std::nullopt;
  return command.substr(kConnect.size());
}

void PageCommandDispatcher::BackToConnectPage() {
  host_.CallPageFunction(page_function::kDisplayBadConnection, {"1"});
  host_.LoadPage(kConnectPage);
}

void PageCommandDispatcher::Connect(std::string_view address) {
  session_.Connect(address);
}

void PageCommandDispatcher::Navigate(std::string_view rest) {
  if (LeadingInteger(rest) != 1) return;
  session_.Disconnect();
  BackToConnectPage();
}

// From the cover of a lost module: the same address again, while the page waits under its
// cover; the new main page or the page's BadConnect follows.
void PageCommandDispatcher::Reconnect(std::string_view) {
  session_.Reconnect();
}

void PageCommandDispatcher::Settings(std::string_view entries) {
  session_.SendSettings(entries);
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

void PageCommandDispatcher::Reset(std::string_view) {
  session_.Reset();
  BackToConnectPage();
}

void PageCommandDispatcher::AskTable(std::string_view) {
  session_.RequestTable();
}

void PageCommandDispatcher::AskCounters(std::string_view) {
  session_.RequestCounters();
}

void PageCommandDispatcher::SetClock(std::string_view clock) {
  session_.SetClock(clock);
}

void PageCommandDispatcher::Defaults(std::string_view) {
  session_.RestoreDefaults();
  BackToConnectPage();
}

void PageCommandDispatcher::AskParameters(std::string_view) {
  session_.RequestParameters();
}

void PageCommandDispatcher::Terminal(std::string_view text) {
  host_.OnTerminalCommand();
  // The terminal's text goes out as typed, without the "$NX," prefix.
  session_.SendTyped(text);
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

void PageCommandDispatcher::NewSlot(std::string_view definition) {
  session_.DefineSlot(definition);
}

}  // namespace tavro
