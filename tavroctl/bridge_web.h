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

// `tavroctl bridge` with a [web] section: the fleet page (TLS and logins as the section says) on
// a thread of its own, over sessions the bridge drives, so each module keeps one connection for
// MQTT and every browser tab alike. The bridge decides when a lost module is tried again, as it
// does without the page; a module ended from a page is tried again the same way. The sessions
// keep no debug or send logs, as the bridge's own do not.
std::unique_ptr<BridgeFront> MakeBridgeWeb(const BridgeConfig& config,
                                           const std::string& config_path, std::string* error);

}  // namespace tavro::ctl
