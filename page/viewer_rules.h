#pragma once

#include "page/page_command.h"
#include "page/page_host.h"

namespace tavro {

// Whether a command of this kind may change the module (a viewer's never reaches it).
inline bool MayChangeTheModule(PageCommandKind kind) {
  return kind == PageCommandKind::kChanges || kind == PageCommandKind::kRawLine;
}

// The call as someone may see it who must not learn the module's secrets (SIM PIN, GSM
// password): those arguments are blanked, everything else is kept.
PageFunctionCall WithoutSecrets(PageFunctionCall call);

}  // namespace tavro
