#pragma once

#include <string>
#include <vector>

#include "config/module_config.h"

namespace tavro {

// Which groups of a file to write, and what to do with the slots the file leaves free.
struct WriteChoice {
  bool gsm_gprs = true;
  bool network = true;
  bool event_table = true;
  bool secrets = true;
  // Slots the file leaves free (or does not list) are deleted on the module; otherwise the
  // module keeps them and only the file's slots are written.
  bool replace_table = false;

  bool Includes(ConfigGroup group) const;
  void Set(ConfigGroup group, bool included);
};

// Every group the file holds, except the network when the file comes from another module (by
// its serial number): two modules with one address would clash.
WriteChoice DefaultWriteChoice(const ModuleConfig& current, const ModuleConfig& file);

// One module command line of a write, and what it writes.
struct PlannedLine {
  std::string line;   // the module's bytes (windows-1251), CR LF included
  std::string field;  // "gsm_gprs.apn", "event_table[slot 3]"

  // The line for people: without CR LF, a PIN or password value as "*".
  std::string Shown() const;
  bool operator==(const PlannedLine&) const = default;
};

struct WritePlan {
  std::vector<PlannedLine> lines;
  // Some line takes effect only after the module restarts (switches, PIN, access point name,
  // network), as the settings forms warn.
  bool reset_needed = false;
};

// The lines that make the module hold the file's values in the chosen groups, in the formats
// the settings forms and the event table send: only what differs from `current`, settings in
// the forms' order (GSM/GPRS, then the password, then network), then the slots from 1 to 20,
// each through its own commands (definition, then "OFF" when the slot is to be off, since the
// module switches a slot it defines on; or "ON"/"OFF" alone; or "DEL"). `file` must have
// passed CheckConfig.
WritePlan PlanWrite(const ModuleConfig& current, const ModuleConfig& file,
                    const WriteChoice& choice);

}  // namespace tavro
