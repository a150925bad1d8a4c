#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "nxsim/sim_options.h"
#include "nxsim/sim_server.h"

namespace {

int stop_write_fd = -1;

// Only an async-signal-safe write: the poll loop sees the byte and ends in its own time.
void RequestStop(int) {
  int saved_errno = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t written = write(stop_write_fd, &byte, 1);
  errno = saved_errno;
}

}  // namespace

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

  int stop_pipe[2];
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("nxsim: pipe");
    return 1;
  }
  stop_write_fd = stop_pipe[1];
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  tavro::SimServer server(*options, stop_pipe[0]);
  if (!server.Listen()) return 1;
  server.Run();
  std::fputs("nxsim: stopped\n", stdout);
  std::fflush(stdout);
  return 0;
}
