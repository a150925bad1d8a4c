#pragma once

#include <string>
#include <vector>

#include "config/module_config.h"
#include "config/write_plan.h"

namespace tavro {

// One value of a configuration as the module has it and as a file has it.
struct DiffRow {
  std::string field;    // the file's name for it: "gsm_gprs.apn", "event_table[slot 3]"
  std::string label;    // for people: "APN", "Slot 3"
  std::string current;  // shown as text; secrets as "****"
  std::string file;
  bool changed = false;

  bool operator==(const DiffRow&) const = default;
};

struct GroupDiff {
  ConfigGroup group;
  std::vector<DiffRow> rows;

  bool changed() const;
};

// The groups of `file` beside the same groups of `current`, every value a row, changed rows
// marked. The secrets group is there only when the file holds secrets; when `current` does not
// hold them, its column says so.
std::vector<GroupDiff> DiffConfigs(const ModuleConfig& current, const ModuleConfig& file);

// How a slot reads in a row: "free", or "on: timer 600 s → relay_2 inverse_level".
std::string SlotSummary(const EventSlotConfig& slot);
// The event and its reaction alone: "timer 600 s → relay_2 inverse_level".
std::string EventSummary(const EventDefinition& event);

// What the module reports differently from the file after a write of the chosen groups: rows
// of the chosen groups whose values differ. Without "replace the table" only the slots the file
// defines are compared. Empty means the configuration was written and confirmed.
std::vector<DiffRow> ReadBackDifferences(const ModuleConfig& file, const ModuleConfig& read_back,
                                         const WriteChoice& choice);

}  // namespace tavro
