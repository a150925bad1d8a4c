/*
 * Runs one simulated module or several from the command line until a stop request. The parsed
 * options become one SimServer per module, and all of them listen before the first one runs. The
 * exit code is 2 for bad options, 1 when the setup fails and 0 otherwise.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nxsim/sim_options.h"
#include "nxsim/sim_server.h"
#include "platform/open_file_limit.h"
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
  // Each module of a --count run is a server of its own on a thread of its own; they share
  // nothing but the stop request.
  // A listener and a connection per module.
  tavro::platform::RaiseOpenFileLimit(2 * options->count + 16);
  std::vector<std::unique_ptr<tavro::SimServer>> servers;
  for (std::size_t k = 0; k < options->count; ++k) {
    servers.push_back(std::make_unique<tavro::SimServer>(options->ForModule(k),
                                                         tavro::platform::StopSignal::Handle()));
    // No thread runs yet, so a failure can simply return.
    if (!servers.back()->Listen()) return 1;
  }
  if (options->count > 1) {
    std::printf("nxsim: listening on %zu addresses, %s to %s, port %u\n", options->count,
                options->ForModule(0).listen_address.c_str(),
                options->ForModule(options->count - 1).listen_address.c_str(), options->port);
    // Output to a pipe is buffered, so without the flush a waiting reader would not see the line
    // yet.
    std::fflush(stdout);
  }
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < servers.size(); ++k) {
    threads.emplace_back([&server = *servers[k]] { server.Run(); });
  }
  // The first server uses the main thread, so a single module needs no other. The joins then hold
  // back the last message until the other servers have returned.
  servers[0]->Run();
  for (std::thread& thread : threads) thread.join();
  std::fputs("nxsim: stopped\n", stdout);
  std::fflush(stdout);
  return 0;
}
