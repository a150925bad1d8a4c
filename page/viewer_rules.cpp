#include "page/viewer_rules.h"

#include <utility>

#include "page/page_functions.h"

namespace tavro {

namespace {

struct KnownCommand {
  std::string_view code;
  PageCommandKind kind;
};

// Commands known by their kind; of them only the asking ones may reach the dispatcher from a
// viewer. Asking for the parameters, the table or
// the counters makes the module report, never change; a reconnect opens the same address again.
constexpr KnownCommand kKnown[] = {
    {"CON,", PageCommandKind::kConnect},
    {"NAV,", PageCommandKind::kLeave},
    {"UPS", PageCommandKind::kLooks},
    {"UCT", PageCommandKind::kLooks},
    {"UCA", PageCommandKind::kLooks},
    {"RCN", PageCommandKind::kLooks},
    // The terminal asks what a typed line would do while the user types; nothing is sent.
    {"NCX,", PageCommandKind::kLooks},
    {"NCS,", PageCommandKind::kRawLine},
};

}  // namespace

PageCommandKind KindOfPageCommand(std::string_view command) {
  for (const KnownCommand& known : kKnown) {
    if (command.substr(0, known.code.size()) != known.code) continue;
    // The asking commands take nothing after their code: "UPSET..." is not "UPS".
    const bool takes_text = known.code.back() == ',';
    if (known.kind == PageCommandKind::kLooks && !takes_text &&
        command.size() != known.code.size()) {
      break;
    }
    return known.kind;
  }
  return PageCommandKind::kChanges;
}

PageFunctionCall WithoutSecrets(PageFunctionCall call) {
  // SIM PIN first, GSM password fourth; the access point name and host stay.
  if (call.name == page_function::kUpdateGsmSettings) {
    for (size_t secret : {size_t{0}, size_t{3}}) {
      if (secret < call.args.size()) call.args[secret].clear();
    }
  }
  return call;
}

}  // namespace tavro
