#include "page/viewer_rules.h"

#include <utility>

#include "page/page_functions.h"

namespace tavro {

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
