#pragma once

#include <cstddef>
#include <string>

#include "config/config_json.h"
#include "config/module_config.h"

namespace tavro {

// A configuration file is a few kilobytes; anything far larger is not one, and is refused
// before it is read.
constexpr size_t kMaxConfigFileBytes = 1 << 20;

// Reads and checks a configuration file (ConfigFromJson), refusing first what is no file, cannot
// be read, or is larger than kMaxConfigFileBytes.
ConfigReadResult ReadConfigFile(const std::string& path);

// Writes the configuration to `path`, replacing what is there only once the whole new file is on
// disk. A configuration that holds secrets is written to a file that is created readable and
// writable by its owner only (mode 0600 from its creation, never widened in between); others get
// the usual mode for the user's umask, unless `owner_only` asks for the owner's mode as well. On
// failure says why in *error and leaves `path` as it was.
bool WriteConfigFile(const std::string& path, const ModuleConfig& config, std::string* error,
                     bool owner_only = false);

}  // namespace tavro
