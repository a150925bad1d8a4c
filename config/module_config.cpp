/*
 * Keeps the file key and the title of each configuration group in one table, which both lookups
 * search, so that a new group needs only a new row here.
 */
#include "config/module_config.h"

namespace tavro {

namespace {

// Each group's key in the file and its title for people.
struct GroupNames {
  ConfigGroup group;
  const char* key;
  const char* title;
};
constexpr GroupNames kGroupNames[] = {
    {ConfigGroup::kGsmGprs, "gsm_gprs", "GSM/GPRS"},
    {ConfigGroup::kNetwork, "network", "Network"},
    {ConfigGroup::kEventTable, "event_table", "Event table"},
    {ConfigGroup::kSecrets, "secrets", "PIN and module password"},
};

const GroupNames* NamesOf(ConfigGroup group) {
  for (const GroupNames& names : kGroupNames) {
    if (names.group == group) return &names;
  }
  return nullptr;
}

}  // namespace

const char* ConfigGroupKey(ConfigGroup group) {
  const GroupNames* names = NamesOf(group);
  // A group without a row gives an empty text and not null, so the result can go straight into a
  // string.
  return names != nullptr ? names->key : "";
}

const char* ConfigGroupTitle(ConfigGroup group) {
  const GroupNames* names = NamesOf(group);
  return names != nullptr ? names->title : "";
}

}  // namespace tavro
