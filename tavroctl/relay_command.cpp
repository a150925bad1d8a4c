/*
 * Switches one relay and succeeds only when the module's own reading shows the new state. RunRelay
 * checks all three words before it connects, waits for a first report of the relay states, sends
 * the command and waits again. ModuleConnection tells the user about failures, so the failing
 * steps after the checks just return the exit code.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {

namespace {

int RunRelay(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 3) return UsageError("relay", "needs ADDR, the relay (1 or 2) and on|off");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("relay", error);
  if (words[1] != "1" && words[1] != "2") return UsageError("relay", "the relay is 1 or 2");
  // ON, On or on alike, as the bridge takes them.
  std::string state = words[2];
  // tolower() is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : state) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (state != "on" && state != "off") return UsageError("relay", "say on or off");
  // The word is known to be "1" or "2" here, so subtracting '0' gives the number 1 or 2.
  const int relay = words[1][0] - '0';
  const uint8_t wanted = state == "on" ? 1 : 0;

  ModuleConnection module(line);
  if (!module.Open(words[0])) return kExitModuleFailure;
  auto reported = [&] {
    return module.session().Reading().reported & DeviceState::kReportedStates;
  };
  if (!module.WaitFor(reported, "its relay states")) return kExitModuleFailure;
  module.session().SetRelay(relay, wanted != 0);
  // Relays count from 1 and the array from 0: relay 2 is read from relay[1]. If the reading
  // already shows the wanted state, this wait has nothing left to wait for.
  auto switched = [&] { return module.session().Reading().relay[relay - 1] == wanted; };
  if (!module.WaitFor(switched, "relay " + words[1] + " " + state)) return kExitModuleFailure;
  std::printf("relay %d is %s\n", relay, wanted ? "on" : "off");
  return kExitSuccess;
}

}  // namespace

Subcommand RelaySubcommand() {
  return {"relay",
          "relay ADDR[:PORT] 1|2 on|off",
          "switch a relay and wait until it has switched",
          "Sends the relay command as the main page does and waits until the module\n"
          "reports the relay in the new state.",
          ModuleOptions(),
          RunRelay};
}

}  // namespace tavro::ctl
