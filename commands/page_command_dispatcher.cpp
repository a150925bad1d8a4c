#include "commands/page_command_dispatcher.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands/module_command_line.h"
#include "link/device_link.h"

namespace tavro {

namespace {

constexpr std::chrono::milliseconds kPauseBeforeEnd{100};

bool StartsWith(std::string_view text, std::string_view code) {
  return text.substr(0, code.size()) == code;
}

// The character at `index`, or NUL past the end, as a C string would read it.
char At(std::string_view text, size_t index) {
  return index < text.size() ? text[index] : '\0';
}

// "ICAT,": one to three digits from the sixth character, ended by a comma, naming slot 1 to 20.
// Returns the slot and the action character after the comma, or slot 0 when malformed.
struct SlotAction {
  int slot = 0;
  char action = '\0';
};
SlotAction ReadSlotAction(std::string_view text) {
  constexpr size_t kFirstDigit = 5;
  SlotAction result;
  int slot = 0;
  size_t at = kFirstDigit;
  while (at < text.size() && text[at] != ',') {
    char c = text[at];
    if (c < '0' || c > '9' || at - kFirstDigit >= 3) return result;
    slot = slot * 10 + (c - '0');
    ++at;
  }
  if (at == kFirstDigit || At(text, at) != ',' || slot < 1 || slot > 20) return result;
  result.slot = slot;
  result.action = At(text, at + 1);
  return result;
}

}  // namespace

void PageCommandDispatcher::Send(const std::string& line) {
  // An empty line is one that could not be built whole: nothing goes out.
  if (!line.empty()) link_.module_socket.Send(line.c_str());
}

void PageCommandDispatcher::EndSession() {
  link_.EndSession();
  settings_batch_.WakeSender();
}

void PageCommandDispatcher::SendAndEndSession(const char* line) {
  Send(line);
  std::this_thread::sleep_for(kPauseBeforeEnd);
  EndSession();
}

void PageCommandDispatcher::DispatchPageCommand(std::string_view text) {
  if (StartsWith(text, "CON,")) {
    std::string_view address = text.substr(4);
    if (!IsLineField(address)) {
      // A control character would cut the address short and connect somewhere else.
      link_.host().CallPageFunction("BadConnect", {});
      return;
    }
    link_.StartConnect(std::string(address).c_str());
    return;
  }
  if (StartsWith(text, "NAV,")) {
    std::string number(text.substr(4));
    if (std::strtol(number.c_str(), nullptr, 10) == 1) EndSession();
    return;
  }
  if (StartsWith(text, "SET1;") || StartsWith(text, "SET2;")) {
    settings_batch_.AcceptBatch(text.substr(5));
    return;
  }
  if (StartsWith(text, "REL,")) {
    char relay = At(text, 4);
    char state = At(text, 6);
    if ((relay != '1' && relay != '2') || At(text, 5) != ',' || (state != '0' && state != '1')) {
      return;
    }
    // The page passes the state it shows; the module is told the other one.
    std::string fields = {relay, ',', state == '0' ? '1' : '0'};
    Send(ComposeModuleLine("$NX,REL,", fields));
    return;
  }
  if (StartsWith(text, "RST,")) {
    SendAndEndSession("$NX,RST\r\n");
    return;
  }
  if (StartsWith(text, "UCT")) {
    Send("$NX,CAT,GET\r\n");
    return;
  }
  if (StartsWith(text, "UCA")) {
    Send("$NX,CAC,GET\r\n");
    return;
  }
  if (StartsWith(text, "RTC,")) {
    Send(ComposeModuleLine("$NX,CLK,", text.substr(4)));
    return;
  }
  if (StartsWith(text, "DEF,")) {
    SendAndEndSession("$NX,DEFAULT\r\n");
    return;
  }
  if (StartsWith(text, "UPS")) {
    Send("$NX,PAR\r\n");
    return;
  }
  if (StartsWith(text, "NCS,")) {
    // The terminal's text goes out as typed, without the "$NX," prefix.
    Send(ComposeModuleLine("", text.substr(4)));
    return;
  }
  if (StartsWith(text, "ICAT,")) {
    SlotAction command = ReadSlotAction(text);
    const char* verb = nullptr;
    switch (command.action) {
      case '0':
        verb = ",OFF";
        break;
      case '1':
        verb = ",ON";
        break;
      case '2':
        verb = ",DEL";
        break;
      default:
        break;
    }
    if (command.slot == 0 || verb == nullptr) return;
    Send(ComposeModuleLine("$NX,CAT,", std::to_string(command.slot) + verb));
    return;
  }
  if (StartsWith(text, "ACAT,")) {
    char action = At(text, 5);
    if (action == '0') Send("$NX,CAT,OFF\r\n");
    if (action == '1') Send("$NX,CAT,ON\r\n");
    return;
  }
  if (StartsWith(text, "NCAT,")) {
    // The counters are asked for only after a definition that went out.
    std::string definition = ComposeModuleLine("$NX,CAT,", text.substr(5));
    if (definition.empty()) return;
    Send(definition);
    Send("$NX,CAC,GET\r\n");
    return;
  }
}

}  // namespace tavro
