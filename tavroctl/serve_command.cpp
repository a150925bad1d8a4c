#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_creation.h"
#include "platform/open_browser.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/subcommand.h"
#include "web/page_server.h"
#include "web/request_guard.h"
#include "web/served_sessions.h"

namespace tavro::ctl {

namespace {

int RunServe(const CommandLine& line) {
  if (!line.positional().empty()) return UsageError("serve", "takes no address: the pages ask");
  std::string error;
  auto listen = web::ListenAddress::Parse(
      line.Value("--listen", "127.0.0.1:" + std::to_string(web::ListenAddress::kDefaultPort)),
      &error);
  if (!listen) return UsageError("serve", "--listen: " + error);
  if (!listen->IsLoopback()) {
    return Fail(kExitUsage,
                "serve listens on loopback addresses only (127.0.0.0/8): LAN access needs TLS "
                "and a login, which come with the fleet page (\"Fleet page and LAN access\")");
  }
  std::string folder = line.Value("--log-dir");
  std::filesystem::path log_folder =
      folder.empty() ? std::filesystem::current_path() : platform::PathFromUtf8(folder);
  if (!folder.empty() && !std::filesystem::is_directory(log_folder)) {
    return UsageError("serve", "--log-dir: '" + folder + "' is not a folder");
  }

#ifndef _WIN32
  // A browser or module that hangs up must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  boost::asio::io_context io;
  {
    web::ServedSessions sessions(io, log_folder);
    web::PageServer server(io, *listen, sessions);
    if (!server.Start(&error)) return Fail(kExitModuleFailure, error);

    const std::string url = "http://" + listen->ToString() + "/";
    std::printf("Tavro in a browser: %s (Ctrl+C stops)\n", url.c_str());
    std::fflush(stdout);
    if (line.Has("--open") && !platform::OpenInBrowser(url)) {
      std::fprintf(stderr, "tavroctl serve: could not start a browser; open %s\n", url.c_str());
    }

    boost::asio::signal_set stop(io, SIGINT, SIGTERM);
    stop.async_wait([&](const boost::system::error_code& failure, int) {
      if (failure) return;
      server.Stop();
      // Each module's session ends as the user ends it; a batch stops after its line.
      sessions.EndAll();
      io.stop();
    });
    io.run();
  }
  std::printf("stopped\n");
  return kExitSuccess;
}

}  // namespace

Subcommand ServeSubcommand() {
  return {"serve",
          "serve [--listen ADDR:PORT] [--open] [--log-dir DIR]",
          "show the program's pages in a browser until stopped",
          "Serves the connect page and the main page to a browser on this machine, each tab\n"
          "driving a module as the window does. The address is http://127.0.0.1:8424/ unless\n"
          "--listen says otherwise; only loopback addresses are accepted. Tabs that connect to\n"
          "the same module share its one connection; a module's session ends a few seconds\n"
          "after its last tab has closed. Runs until SIGINT or SIGTERM.",
          {{"--listen", "ADDR:PORT", "listen here (a loopback address; default 127.0.0.1:8424)"},
           {"--open", nullptr, "open the connect page in the system's browser"},
           {"--log-dir", "DIR",
            "write the debug logs and send logs into DIR (default: the current folder)",
            "--log-folder"}},
          RunServe};
}

}  // namespace tavro::ctl
