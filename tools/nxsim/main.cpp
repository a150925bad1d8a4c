#include <cstdio>
#include <string>
#include <vector>

#include "nxsim/sim_options.h"
#include "nxsim/sim_server.h"
#include "platform/stop_signal.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<tavro::SimOptions> options = tavro::SimOptions::Parse(args, &error);
  if (!options) {
    std::fprintf(stderr, "nxsim: %s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(tavro::SimOptions::HelpText().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::fputs("nxsim 1.5\n", stdout);
    return 0;
  }

  if (!tavro::platform::StopSignal::Install()) return 1;
  tavro::SimServer server(*options, tavro::platform::StopSignal::Handle());
  if (!server.Listen()) return 1;
  server.Run();
  std::fputs("nxsim: stopped\n", stdout);
  std::fflush(stdout);
  return 0;
}
