#include <cstdio>

#ifdef TAVRO_WITH_MQTT_BRIDGE
#include "mqtt/bridge_command.h"
#endif
#include "tavroctl/exit_codes.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> table = {
      StatusSubcommand(),
      SaveSubcommand(),
      ApplySubcommand(),
      RelaySubcommand(),
      ClockSubcommand(),
      SendSubcommand(),
      ServeSubcommand(),
#ifdef TAVRO_WITH_MQTT_BRIDGE
      {"bridge",
       "bridge CONFIG",
       "publish the modules of CONFIG to an MQTT broker until stopped",
       "Keeps one session per module named in CONFIG and one broker connection; see\n"
       "the README's MQTT bridge section for the file, the topics and the unit file.\n"
       "Runs until SIGINT or SIGTERM; exits with 2 when CONFIG is refused.",
       {},
       [](const CommandLine& line) {
         if (line.positional().size() != 1) return UsageError("bridge", "needs one CONFIG file");
         return RunBridgeCommand(line.positional()[0]);
       }},
#endif
  };
  return table;
}

std::vector<OptionSpec> ModuleOptions(std::vector<OptionSpec> own) {
  own.push_back({"--timeout", "SECONDS",
                 "wait at most this long for the connection and for each reading (default 10)"});
  own.push_back({"--log-folder", "DIR",
                 "write the session's debug log and send log into DIR (default: none)"});
  return own;
}

int Fail(int code, const std::string& text) {
  std::fprintf(stderr, "tavroctl: %s\n", text.c_str());
  return code;
}

int UsageError(const char* name, const std::string& text) {
  std::fprintf(stderr, "tavroctl %s: %s\nTry 'tavroctl help %s'.\n", name, text.c_str(), name);
  return kExitUsage;
}

}  // namespace tavro::ctl
