#include <cstdio>
#include <ctime>
#include <string>

#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {

namespace {

// The computer's local time as the main page's clock action sends it: "yy/mm/dd,hh:mm:ss+00",
// the zone always "+00".
std::string ClockText(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d+00", local.tm_year % 100,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

int RunClock(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 1) return UsageError("clock", "needs one module address");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("clock", error);
  ModuleConnection module(line);
  if (!module.Open(words[0])) return kExitModuleFailure;
  std::string clock = ClockText(std::time(nullptr));
  module.session().DispatchPageCommand("RTC," + clock);
  // The module's next clock report says it is still there after the command.
  auto time_text = [&] { return std::string(module.session().Reading().time_text); };
  std::string first = time_text();
  if (!module.WaitFor([&] { return time_text() != first && !time_text().empty(); },
                      "its clock after the command")) {
    return kExitModuleFailure;
  }
  std::printf("clock set to %s; the module reports %s\n", clock.c_str(), time_text().c_str());
  return kExitSuccess;
}

}  // namespace

Subcommand ClockSubcommand() {
  return {"clock",
          "clock ADDR[:PORT]",
          "set the module's clock to the computer's time",
          "Sends the computer's local date and time as the main page's clock action does\n"
          "(\"$NX,CLK,yy/mm/dd,hh:mm:ss+00\") and waits for the module's next clock report.",
          ModuleOptions(),
          RunClock};
}

}  // namespace tavro::ctl
