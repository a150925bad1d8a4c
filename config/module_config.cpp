#include "config/module_config.h"

namespace tavro {

const char* ConfigGroupKey(ConfigGroup group) {
  switch (group) {
    case ConfigGroup::kGsmGprs:
      return "gsm_gprs";
    case ConfigGroup::kNetwork:
      return "network";
    case ConfigGroup::kEventTable:
      return "event_table";
    case ConfigGroup::kSecrets:
      return "secrets";
  }
  return "";
}

const char* ConfigGroupTitle(ConfigGroup group) {
  switch (group) {
    case ConfigGroup::kGsmGprs:
      return "GSM/GPRS";
    case ConfigGroup::kNetwork:
      return "Network";
    case ConfigGroup::kEventTable:
      return "Event table";
    case ConfigGroup::kSecrets:
      return "PIN and module password";
  }
  return "";
}

}  // namespace tavro
