#include <cstdio>

#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/status_report.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {

namespace {

// JSON escapes the C0 controls of the module's texts already; DEL may stand raw in a JSON
// string, and is escaped here as well (it can stand nowhere else in the document).
std::string JsonForTerminal(std::string json) {
  std::string escaped;
  for (char c : json) {
    if (c == 0x7F) {
      escaped += "\\u007f";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

int RunStatus(const CommandLine& line) {
  if (line.positional().size() != 1) return UsageError("status", "needs one module address");
  std::string error;
  const std::string& address = line.positional()[0];
  if (!ModuleConnection::CheckAddress(address, &error)) return UsageError("status", error);
  ModuleConnection module(line);
  // The event table and its counters are not shown, so a module that leaves them unanswered
  // still gets its report.
  if (!module.Open(address) ||
      !module.WaitFor([&module] { return module.session().HasStatusAndParameters(); },
                      "a full reading")) {
    return kExitModuleFailure;
  }
  DeviceState state = module.session().Reading();
  std::string out =
      line.Has("--json") ? JsonForTerminal(StatusJson(state).dump(2)) + "\n" : StatusText(state);
  std::fputs(out.c_str(), stdout);
  return kExitSuccess;
}

}  // namespace

Subcommand StatusSubcommand() {
  return {"status",
          "status ADDR[:PORT] [--json]",
          "one reading of everything the module reports",
          "Connects, waits for one reading of every status group and of the module's\n"
          "parameters, prints it and disconnects. The PIN and the module password are\n"
          "never printed: \"****\" says that one is set.",
          ModuleOptions({{"--json", nullptr, "print one JSON document instead of text"}}),
          RunStatus};
}

}  // namespace tavro::ctl
