#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/local_date.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/subcommand.h"
#include "tavroctl/terminal_text.h"

namespace tavro::ctl {

namespace {

// The computer's local time as the main page's clock action sends it: "yy/mm/dd,hh:mm:ss+00",
// the zone always "+00".
std::string ClockText(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d+00", local.tm_year % 100,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Whether the module's clock report ("MM.DD hh:mm:ss") shows the day that was sent and a time
// within a few seconds of it: the module has taken the command (or already had that time).
bool ShowsTimeSent(const std::string& reported, const std::tm& sent) {
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(reported.c_str(), "%2d.%2d %2d:%2d:%2d", &month, &day, &hour, &minute, &second) !=
      5) {
    return false;
  }
  if (month != sent.tm_mon + 1 || day != sent.tm_mday) return false;
  const int reported_seconds = hour * 3600 + minute * 60 + second;
  const int sent_seconds = sent.tm_hour * 3600 + sent.tm_min * 60 + sent.tm_sec;
  return std::abs(reported_seconds - sent_seconds) <= 10;
}

int RunClock(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 1) return UsageError("clock", "needs one module address");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("clock", error);
  ModuleConnection module(line);
  if (!module.Open(words[0])) return kExitModuleFailure;
  std::tm local{};
  if (!platform::LocalTime(std::time(nullptr), &local)) {
    return Fail(kExitModuleFailure, "the computer's local time cannot be read");
  }
  std::string clock = ClockText(local);
  module.session().SetClock(clock);
  // Done once the module's clock report shows the time sent: a report that was on its way
  // before the command proves nothing.
  auto time_text = [&] { return std::string(module.session().Reading().time_text); };
  if (!module.WaitFor([&] { return ShowsTimeSent(time_text(), local); },
                      "its clock to show the time sent")) {
    return kExitModuleFailure;
  }
  std::printf("clock set to %s; the module reports %s\n", clock.c_str(),
              TerminalText(time_text()).c_str());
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
