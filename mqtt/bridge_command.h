#pragma once

#include <functional>
#include <memory>
#include <string>

#include "mqtt/bridge_config.h"
#include "mqtt/bridged_module.h"

namespace tavro {

// A front end that runs beside the bridge in the same process, over the same sessions: the
// fleet page of the configuration's [web] section (tavroctl's). It makes the modules' sessions
// for the bridge, so every module keeps one connection for both.
class BridgeFront {
 public:
  virtual ~BridgeFront() = default;
  // How the bridge gets each module's session.
  virtual BridgedModuleMaker Modules() = 0;
  // Starts serving on a thread of its own; false with the reason when it cannot (the address is
  // taken, the certificate will not load).
  virtual bool Start(std::string* error) = 0;
  // After the bridge has stopped: ends the sessions and the serving, and joins its thread.
  virtual void Stop() = 0;
};

// Makes the front end for `config`'s [web] section (whose line numbers mistakes name, with
// `config_path`); null with the reason in `error` when a file it needs is refused.
using BridgeFrontMaker = std::function<std::unique_ptr<BridgeFront>(
    const BridgeConfig& config, const std::string& config_path, std::string* error)>;

// `tavroctl bridge CONFIG`: reads the configuration (and the credentials file it names), then
// bridges its modules to the broker until SIGINT or SIGTERM; with a [web] section and a
// `serve_web` maker, the fleet page is served as well, on the same sessions. Returns the exit
// status: 0 after a clean stop, 2 for a configuration, credentials or users file that is refused
// (the message names the file and line), 1 when the bridge or its page cannot start. Writes its
// log lines to standard error.
int RunBridgeCommand(const std::string& config_path, const BridgeFrontMaker& serve_web = {});

}  // namespace tavro
