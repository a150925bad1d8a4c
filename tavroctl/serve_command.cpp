/*
 * Runs the browser server until SIGINT or SIGTERM. RunServe merges the command line with the
 * optional fleet file into ServeSettings, refuses bad combinations before anything listens, then
 * builds the fleet, the module sessions and the page server on one io_context. The calling thread
 * stays in io.run() until the signal handler stops the server, ends the sessions and stops the
 * loop. The inner block destroys these objects while the io_context they refer to still exists.
 */
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/module_address.h"
#include "platform/file_creation.h"
#include "platform/open_browser.h"
#include "platform/open_file_limit.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/subcommand.h"
#include "web/fleet.h"
#include "web/page_server.h"
#include "web/request_guard.h"
#include "web/served_modules.h"

#ifdef TAVRO_WITH_MQTT_BRIDGE
#include "mqtt/backoff.h"
#include "mqtt/bridge_config.h"
#include "tavroctl/bridge_web.h"
#include "tavroctl/users_file_watch.h"
#endif

namespace tavro::ctl {

namespace {

// 1048576 bytes; the message in ReadFleet calls it 1 MiB and has to follow a change here.
constexpr std::streamsize kLargestConfig = 1 << 20;

// What the command line and the fleet's [web] section say, the command line winning.
struct ServeSettings {
  // For these four strings empty means "not given": ReadFleet fills only the empty ones, and
  // RunServe tests emptiness to find what is missing.
  std::string listen;
  std::string certificate;
  std::string key;
  std::string users;
  std::vector<web::FleetMember> fleet;
  // Set once the fleet file has been read, however many modules it names; the later checks ask
  // this and not whether `fleet` is empty.
  bool has_fleet = false;
};

// Its callers all stand under TAVRO_WITH_MQTT_BRIDGE, so without that macro it has none and would
// draw a warning.
[[maybe_unused]] void Say(const std::string& line) {
  std::fprintf(stderr, "tavroctl serve: %s\n", line.c_str());
}

#ifdef TAVRO_WITH_MQTT_BRIDGE
// The bridge's own file: its [module NAME] sections make the fleet, its [web] section says where
// and how to serve it. Every mistake is told as FILE:LINE, as the bridge tells them.
bool ReadFleet(const std::string& path, ServeSettings* settings) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Say("cannot read " + path);
    return false;
  }
  std::string text;
  // One byte more than the limit is asked for: a file of exactly 1048576 bytes passes, while a
  // larger one fills 1048577 and is refused without being read to its end.
  text.resize(kLargestConfig + 1);
  file.read(text.data(), kLargestConfig + 1);
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > static_cast<size_t>(kLargestConfig)) {
    Say(path + " is larger than 1 MiB");
    return false;
  }
  std::vector<ConfigError> errors;
  std::optional<BridgeConfig> config = ParseBridgeConfig(text, &errors);
  if (!config) {
    // `settings` is untouched up to here, so a file with mistakes leaves nothing half merged.
    for (const ConfigError& error : errors) {
      std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), error.line, error.message.c_str());
    }
    return false;
  }
  settings->has_fleet = true;
  for (const ModuleEntry& module : config->modules) {
    settings->fleet.push_back({module.name, module.address, module.raw_commands});
  }
  if (config->web.present) {
    if (settings->listen.empty()) settings->listen = config->web.listen;
    if (settings->certificate.empty()) settings->certificate = config->web.certificate_file;
    if (settings->key.empty()) settings->key = config->web.key_file;
    if (settings->users.empty()) settings->users = config->web.users_file;
  }
  return true;
}
#endif

int RunServe(const CommandLine& line) {
  // Every tab holds a socket and every module one more: take all the descriptors the hard limit
  // allows, since service managers often start programs with a soft limit of 1024.
  platform::RaiseOpenFileLimit(std::numeric_limits<std::size_t>::max());
  if (!line.positional().empty()) return UsageError("serve", "takes no address: the pages ask");
  ServeSettings settings;
  settings.listen = line.Value("--listen");
  settings.certificate = line.Value("--certificate");
  settings.key = line.Value("--key");
  settings.users = line.Value("--users");
  // Looks at the options as typed, before the fleet file is merged, so that a build without web
  // access refuses --fleet itself rather than what the file would have brought.
  const bool secure_options = !settings.certificate.empty() || !settings.key.empty() ||
                              !settings.users.empty() || line.Has("--fleet");
  if (secure_options && !web::WebAccessSupported()) {
    return UsageError("serve", "this build serves loopback only: no --fleet, TLS or logins");
  }
#ifdef TAVRO_WITH_MQTT_BRIDGE
  // Has to come before the checks below, so that values from the [web] section pass the same ones
  // as those from the command line.
  if (line.Has("--fleet") && !ReadFleet(line.Value("--fleet"), &settings)) return kExitUsage;
#endif
  // The default comes in only after both the command line and the fleet file had their say.
  if (settings.listen.empty()) {
    settings.listen = "127.0.0.1:" + std::to_string(web::ListenAddress::kDefaultPort);
  }
  std::string error;
  auto listen = web::ListenAddress::Parse(settings.listen, &error);
  if (!listen) return UsageError("serve", "--listen: " + error);
  // The two differ only when exactly one is given; both or neither is fine.
  if (settings.certificate.empty() != settings.key.empty()) {
    return UsageError("serve", "TLS needs both --certificate and --key");
  }
  // All three are needed beyond loopback: the pair check above makes a certificate imply its key,
  // so testing the certificate and the users file is enough.
  if (!listen->IsLoopback() && (settings.certificate.empty() || settings.users.empty())) {
    return Fail(kExitUsage, "serve: " + listen->host +
                                " is reachable from the network, and LAN access needs TLS and a "
                                "login: --certificate, --key and --users (\"Fleet page and LAN "
                                "access\")");
  }
  // Which modules the connect page may reach: those given, or any when the user says so.
  const std::vector<std::string> modules = line.Values("--module");
  // A mistyped address is told at the start, not when a page first asks for it.
  for (const std::string& module : modules) {
    if (!ParseModuleAddress(module)) return UsageError("serve", "--module: '" + module + "' is not a module address");
  }
  if (!modules.empty() && line.Has("--any-module")) {
    return UsageError("serve", "--module and --any-module exclude each other");
  }
  // A fleet brings its own list of modules, so options that name others or lift the limit would
  // contradict it.
  if (settings.has_fleet && (!modules.empty() || line.Has("--any-module"))) {
    return UsageError("serve", "with --fleet the connect page reaches the fleet's modules only");
  }
  std::string folder = line.Value("--log-dir");
  std::filesystem::path log_folder =
      folder.empty() ? std::filesystem::current_path() : platform::PathFromUtf8(folder);
  // The folder must already exist; it is not created here. The current folder, used when the
  // option is missing, is not checked.
  if (!folder.empty() && !std::filesystem::is_directory(log_folder)) {
    return UsageError("serve", "--log-dir: '" + folder + "' is not a folder");
  }

  web::WebAccess access;
  access.certificate_file = settings.certificate;
  access.key_file = settings.key;
#ifdef TAVRO_WITH_MQTT_BRIDGE
  std::optional<web::Users> users;
  if (!settings.users.empty()) {
    // Read before the server starts, so that a bad users file ends the command instead of leaving
    // a server that nobody can log in to.
    users = ReadWebUsers(settings.users, &error);
    if (!users) {
      Say(error);
      return kExitUsage;
    }
    access.users = std::make_shared<const web::Users>(std::move(*users));
  }
  if (!settings.key.empty() && !CheckWebKey(settings.key, &error)) {
    Say(error);
    return kExitUsage;
  }
#endif
  if (settings.has_fleet) access.home = web::Fleet::kHome;

#ifndef _WIN32
  // A browser or module that hangs up must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  boost::asio::io_context io;
  {
    // Declared before the sessions and the server, and so destroyed after them: ServedModules is
    // handed its raw pointer. It stays null without --fleet.
    std::unique_ptr<web::Fleet> fleet;
#ifdef TAVRO_WITH_MQTT_BRIDGE
    if (settings.has_fleet) {
      // The bridge's waits: from 1 s doubling to a minute, each module on its own random step.
      auto seed = std::make_shared<uint32_t>(0);
      // Each call of the outer function makes one Backoff with the next seed, so the first three
      // get 0, 1 and 2. Both the seed and the Backoff sit behind shared pointers, so copies of the
      // functions go on counting from the same state instead of starting over.
      fleet = std::make_unique<web::Fleet>(io, settings.fleet, log_folder, [seed] {
        auto backoff = std::make_shared<Backoff>(std::chrono::milliseconds(1000),
                                                 std::chrono::milliseconds(60000), (*seed)++);
        return web::Fleet::RetryDelays([backoff] { return backoff->Next(); });
      });
    }
#endif
    web::ServedModules sessions(io, log_folder);
    sessions.SetFleet(fleet.get());
    // nullopt lifts the limit, while an empty list names no address at all. With neither option
    // the list is empty, so the two cases must not be merged.
    if (line.Has("--any-module")) {
      sessions.ReachOnly(std::nullopt);
    } else {
      sessions.ReachOnly(modules);
    }
    web::PageServer server(io, *listen, sessions, access);
#ifdef TAVRO_WITH_MQTT_BRIDGE
    // Declared before the signal handler, which captures it by reference, and filled only after
    // the server has started; hence the test for a value in the handler.
    std::optional<UsersFileWatch> users_watch;
#endif
    // Armed before anything is announced: whoever saw the address or the browser open may
    // stop the server at once, and it still ends as asked.
    boost::asio::signal_set stop(io, SIGINT, SIGTERM);
    // The captured locals are still alive when this runs, since handlers are called only from
    // within io.run() below. A failure means that the wait was cancelled, not that a signal came.
    stop.async_wait([&](const boost::system::error_code& failure, int) {
      if (failure) return;
      server.Stop();
#ifdef TAVRO_WITH_MQTT_BRIDGE
      if (users_watch) users_watch->Stop();
#endif
      // Each module's session ends as the user ends it; a batch stops after its line.
      sessions.EndAll();
      // Last, because it makes io.run() return without running the handlers still queued.
      io.stop();
    });
    // A server that cannot start, for example because the port is taken, ends the command before
    // the fleet or the users watch is started.
    if (!server.Start(&error)) return Fail(kExitModuleFailure, error);
    if (fleet) fleet->Start();
#ifdef TAVRO_WITH_MQTT_BRIDGE
    // `access.users` is set only when a users file was read, so without logins there is no watch.
    if (access.users) {
      users_watch.emplace(io, settings.users, server, Say);
      users_watch->Start();
    }
#endif

    const std::string url = server.Url();
    std::printf("Tavro in a browser: %s (Ctrl+C stops)\n", url.c_str());
    // Standard output to a pipe or file is buffered in full, so without the flush the address
    // would stay in the buffer as long as io.run() blocks.
    std::fflush(stdout);
    // No reason to stop: the server is already listening, and the user can open the address by
    // hand.
    if (line.Has("--open") && !platform::OpenInBrowser(url)) {
      std::fprintf(stderr, "tavroctl serve: could not start a browser; open %s\n", url.c_str());
    }

    io.run();
  }
  // Printed after the block has closed, so the server, the sessions and the fleet are already
  // destroyed.
  std::printf("stopped\n");
  return kExitSuccess;
}

}  // namespace

Subcommand ServeSubcommand() {
  return {"serve",
          "serve [--listen ADDR:PORT] [--module ADDR]... [--any-module] [--fleet CONFIG] "
          "[--certificate PEM --key PEM] [--users FILE] [--open] [--log-dir DIR]",
          "show the program's pages in a browser until stopped",
          "Serves the connect page and the main page to a browser, each tab driving a module\n"
          "as the window does. The address is http://127.0.0.1:8424/ unless --listen says\n"
          "otherwise. Tabs that connect to the same module share its one connection; a\n"
          "module's session ends a few seconds after its last tab has closed.\n"
          "\n"
          "The connect page reaches only the modules given with --module (repeat it for\n"
          "each); any other address is refused before anything is resolved or sent. With\n"
          "--any-module it reaches whatever address a page names: only where everyone who\n"
          "can open the pages may reach every host the server can.\n"
          "\n"
          "With --fleet CONFIG (the bridge's file: its [module NAME] sections, and [web] for\n"
          "listen, certificate, key and users) the server keeps one session per module for as\n"
          "long as it runs, reconnecting lost ones, and shows them all on the fleet page\n"
          "(/fleet); a click on a module opens its own main page on the same session.\n"
          "\n"
          "A listen address beyond loopback needs TLS (--certificate and --key, PEM) and\n"
          "logins (--users, a file only its owner may read, filled by tavroctl passwd). Then\n"
          "every page asks for a login; a viewer sees everything but the SIM PIN and the GSM\n"
          "password and switches nothing, an operator may do all the window does. On loopback\n"
          "logins are on only when --users is given. Runs until SIGINT or SIGTERM.",
          {{"--listen", "ADDR:PORT", "listen here (default 127.0.0.1:8424)"},
           {"--module", "ADDR", "a module the connect page may reach (host or host:port)"},
           {"--any-module", nullptr, "let the connect page reach any address"},
           {"--fleet", "CONFIG", "serve the fleet page for the modules of the bridge's CONFIG"},
           {"--certificate", "PEM", "TLS certificate (chain) file"},
           {"--key", "PEM", "the certificate's private key file"},
           {"--users", "FILE", "users file (NAME:ROLE:HASH lines, see tavroctl passwd)"},
           {"--open", nullptr, "open the first page in the system's browser"},
           {"--log-dir", "DIR",
            "write the debug logs and send logs into DIR (default: the current folder)",
            "--log-folder"}},
          RunServe};
}

}  // namespace tavro::ctl
