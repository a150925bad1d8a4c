#pragma once

#include <string_view>

#include "page/page_host.h"

namespace tavro {

// What a page command does to the module, so that a front end with roles can tell a viewer's
// harmless commands from those that change something.
enum class PageCommandKind {
  kConnect,  // opens (or joins) a session with a module
  kLeave,    // the user leaves the session for the connect page
  kLooks,    // asks the module for what it shows, or reopens a lost connection: changes nothing
  kRawLine,  // the terminal: a line as the user typed it, straight to the module
  kChanges,  // relays, clock, settings, table, reset, defaults, and anything unknown
};

// Whether a command of this kind may change the module (a viewer's never reaches it).
inline bool MayChangeTheModule(PageCommandKind kind) {
  return kind == PageCommandKind::kChanges || kind == PageCommandKind::kRawLine;
}

// An allow-list: a command is harmless only when it is one of the few known to be; whatever is
// not recognised counts as a change.
PageCommandKind KindOfPageCommand(std::string_view command);

// The call as someone may see it who must not learn the module's secrets (SIM PIN, GSM
// password): those arguments are blanked, everything else is kept.
PageFunctionCall WithoutSecrets(PageFunctionCall call);

}  // namespace tavro
