#pragma once

#include <string>

namespace tavro {

// `tavroctl bridge CONFIG`: reads the configuration (and the credentials file it names), then
// bridges its modules to the broker until SIGINT or SIGTERM. Returns the exit status: 0 after a
// clean stop, 2 for a configuration or credentials file that is refused (the message names the
// file and line), 1 when the bridge cannot start. Writes its log lines to standard error.
int RunBridgeCommand(const std::string& config_path);

}  // namespace tavro
