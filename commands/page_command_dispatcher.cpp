#include "commands/page_command_dispatcher.h"

#include <chrono>
#include <string>
#include <thread>

#include "commands/module_command_line.h"
#include "commands/settings_batch_sender.h"
#include "link/device_link.h"
#include "link/leading_number.h"
#include "link/module_commands.h"
#include "link/page_functions.h"

namespace tavro {

namespace {

namespace word = module_command;

constexpr std::chrono::milliseconds kPauseBeforeEnd{100};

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
    {"CON,", &PageCommandDispatcher::Connect},      {"NAV,", &PageCommandDispatcher::Navigate},
    {"SET1;", &PageCommandDispatcher::Settings},    {"SET2;", &PageCommandDispatcher::Settings},
    {"REL,", &PageCommandDispatcher::Relay},        {"RST,", &PageCommandDispatcher::Reset},
    {"UCT", &PageCommandDispatcher::AskTable},      {"UCA", &PageCommandDispatcher::AskCounters},
    {"RTC,", &PageCommandDispatcher::SetClock},     {"DEF,", &PageCommandDispatcher::Defaults},
    {"UPS", &PageCommandDispatcher::AskParameters}, {"NCS,", &PageCommandDispatcher::Terminal},
    {"ICAT,", &PageCommandDispatcher::SlotAction},  {"ACAT,", &PageCommandDispatcher::TableAction},
    {"NCAT,", &PageCommandDispatcher::NewSlot},
};

void PageCommandDispatcher::DispatchPageCommand(std::string_view text) {
  for (const Command& command : kCommands) {
    if (text.substr(0, command.code.size()) == command.code) {
      (this->*command.handle)(text.substr(command.code.size()));
      return;
    }
  }
}

void PageCommandDispatcher::Send(std::string_view line) {
  // An empty line is one that could not be built whole: nothing goes out.
  if (!line.empty()) link_.Send(line);
}

void PageCommandDispatcher::SendAndEndSession(std::string_view line) {
  Send(line);
  std::this_thread::sleep_for(kPauseBeforeEnd);
  link_.End(EndReason::kUser);
}

void PageCommandDispatcher::Connect(std::string_view address) {
  if (!IsLineField(address)) {
    // A control character would cut the address short and connect somewhere else.
    host_.CallPageFunction(page_function::kBadConnect, {});
    return;
  }
  link_.StartConnect(std::string(address).c_str());
}

void PageCommandDispatcher::Navigate(std::string_view rest) {
  if (LeadingInteger(rest) == 1) link_.End(EndReason::kUser);
}

void PageCommandDispatcher::Settings(std::string_view entries) {
  settings_batch_.AcceptBatch(entries);
}

void PageCommandDispatcher::Relay(std::string_view rest) {
  char relay = At(rest, 0);
  char state = At(rest, 2);
  if ((relay != '1' && relay != '2') || At(rest, 1) != ',' || (state != '0' && state != '1')) {
    return;
  }
  // The page passes the state it shows; the module is told the other one.
  std::string fields = {relay, ',', state == '0' ? '1' : '0'};
  Send(ComposeModuleLine(word::kRelay, fields));
}

void PageCommandDispatcher::Reset(std::string_view) {
  SendAndEndSession(word::kReset);
}

void PageCommandDispatcher::AskTable(std::string_view) {
  Send(word::kTableRequest);
}

void PageCommandDispatcher::AskCounters(std::string_view) {
  Send(word::kCountersRequest);
}

void PageCommandDispatcher::SetClock(std::string_view clock) {
  Send(ComposeModuleLine(word::kClock, clock));
}

void PageCommandDispatcher::Defaults(std::string_view) {
  SendAndEndSession(word::kDefaults);
}

void PageCommandDispatcher::AskParameters(std::string_view) {
  Send(word::kParameterRequest);
}

void PageCommandDispatcher::Terminal(std::string_view text) {
  // The terminal's text goes out as typed, without the "$NX," prefix.
  Send(ComposeModuleLine("", text));
}

void PageCommandDispatcher::SlotAction(std::string_view rest) {
  Slot slot = ReadSlot(rest);
  std::string_view verb;
  switch (slot.action) {
    case '0':
      verb = word::kSlotOff;
      break;
    case '1':
      verb = word::kSlotOn;
      break;
    case '2':
      verb = word::kSlotDelete;
      break;
    default:
      return;
  }
  if (slot.number == 0) return;
  Send(ComposeModuleLine(word::kTable, std::to_string(slot.number) + std::string(verb)));
}

void PageCommandDispatcher::TableAction(std::string_view rest) {
  char action = At(rest, 0);
  if (action == '0') Send(word::kTableOff);
  if (action == '1') Send(word::kTableOn);
}

void PageCommandDispatcher::NewSlot(std::string_view definition) {
  // The counters are asked for only after a definition that went out.
  std::string line = ComposeModuleLine(word::kTable, definition);
  if (line.empty()) return;
  Send(line);
  Send(word::kCountersRequest);
}

}  // namespace tavro
