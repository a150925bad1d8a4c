#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Rules for the names that become parts of MQTT topics.
namespace topic_names {

// A module name is one topic level: 1 to 64 bytes of UTF-8 as MQTT allows it in topics (no
// overlong forms, surrogates or non-characters), no '+', '#' or '/', no control characters
// (C0, DEL or C1), and not starting with '$' (the broker's own topics).
bool IsValidModuleName(std::string_view name);

// A prefix is one or more non-empty topic levels separated by '/', with the same rules per level,
// at most 1024 bytes in all.
bool IsValidPrefix(std::string_view prefix);

// The availability topic of one bridge, "<prefix>/bridge/<client_id>/availability": several
// bridges may share a prefix, and each one's last will must speak for its own modules only. No
// module topic has "availability" two levels below the module's name, so a module named
// "bridge" cannot meet it. `client_id` must be a valid level (IsValidModuleName).
std::string BridgeAvailabilityTopic(std::string_view prefix, std::string_view client_id);

// The identifier Home Assistant accepts in discovery topics and unique ids: the name with every
// byte outside [A-Za-z0-9_-] replaced by '_'.
std::string DiscoveryId(std::string_view name);

// A topic or payload made safe for one log line: printable ASCII kept, everything else as '?',
// cut to `limit` bytes with "..." after it.
std::string ForLog(std::string_view text, size_t limit = 80);

}  // namespace topic_names

}  // namespace tavro
