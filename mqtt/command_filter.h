#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Decides what a message on a command topic may do. Only these pass, each to one module line:
//
//   <prefix>/<name>/relay/N/set   N 1 or 2, payload ON or OFF (any case)   "$NX,REL,N,1|0"
//   <prefix>/<name>/clock/set     payload "now" (the bridge's local time) or a clock text
//                                 "yy/MM/dd,hh:mm:ss+zz" as the module takes it     "$NX,CLK,..."
//   <prefix>/<name>/raw/send      only for modules with raw_commands = yes: one line of 1 to 50
//                                 printable ASCII characters, sent as it is
//
// Everything else is refused with a reason fit for a log line (binary payloads are never
// echoed): unknown topics and modules, retained messages (a retained command would replay at
// every reconnect), payloads over 64 bytes, anything not exactly one of the forms above.
class CommandFilter {
 public:
  struct Module {
    std::string name;
    bool raw_commands = false;
  };

  struct Decision {
    bool accepted = false;
    size_t module = 0;   // index into the modules given at construction
    std::string line;    // the module command, CR LF included
    std::string reason;  // why it was refused
    // Refused without a word to the log: an empty payload is how a retained command is cleared
    // (the broker passes the empty message on to its subscribers), never a command.
    bool quiet = false;
  };

  static constexpr size_t kLargestPayload = 64;
  static constexpr size_t kLongestRawCommand = 50;

  CommandFilter(std::string prefix, std::vector<Module> modules);

  // `now` is the local time that "now" on the clock topic stands for.
  Decision Decide(std::string_view topic, std::string_view payload, bool retained,
                  const std::tm& now) const;

  // The topic filters to subscribe to.
  std::vector<std::string> Subscriptions() const;

 private:
  std::string prefix_;
  std::vector<Module> modules_;
};

}  // namespace tavro
