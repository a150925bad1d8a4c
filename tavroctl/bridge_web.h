#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mqtt/bridge_command.h"
#include "web/users.h"

namespace tavro::ctl {

// The users file of a [web] section or --users: private to its owner, as the broker's
// credentials are, and naming somebody. Nothing, with the reason in *error, otherwise.
std::optional<web::Users> ReadWebUsers(const std::string& path, std::string* error);

// Whether the TLS key of --key or a [web] section is kept as privately as the users file: the
// same checks, so that a key others may read is refused before anything is served. False, with
// the file, the reason and the remedy (chmod 600) in *error, otherwise.
bool CheckWebKey(const std::string& path, std::string* error);

// `tavroctl bridge` with a [web] section: the fleet page (TLS and logins as the section says) on
// a thread of its own, over sessions the bridge drives, so each module keeps one connection for
// MQTT and every browser tab alike. The bridge decides when a lost module is tried again, as it
// does without the page; a module ended from a page is tried again the same way. The sessions
// keep no debug or send logs, as the bridge's own do not.
std::unique_ptr<BridgeFront> MakeBridgeWeb(const BridgeConfig& config,
                                           const std::string& config_path, std::string* error);

}  // namespace tavro::ctl
