#pragma once

#include <string>
#include <vector>

#include "config/module_config.h"

namespace tavro {

// Something wrong with a configuration, and where: `field` names it as the file does
// ("gsm_gprs.apn", "event_table[slot 3].period_seconds"), `message` says what is wrong.
struct ConfigProblem {
  std::string field;
  std::string message;

  std::string Text() const;
  bool operator==(const ConfigProblem&) const = default;
};

// The rules the settings forms and the new-event form apply before they send anything: phone
// numbers, PIN, lengths of the access point name and HTCL host, dotted addresses, the ranges of
// every event field and the pulse rule of a timer; on top of them, the limits of a module
// command line: no ";" or control character in a text, and only characters windows-1251 holds;
// and the module's own grammar for the names it stores (access point, HTCL host, password):
// IsModuleNameCharacter.
// Returns every problem found, in the order of the file; none means the configuration can be
// written.
std::vector<ConfigProblem> CheckConfig(const ModuleConfig& config);

// The address test of the pages: `dots` + 1 groups of one to three digits, each at most 255.
bool IsDottedAddress(const std::string& text, int dots);

// The phone test of the pages: empty, or at most 20 digits with an optional leading "+".
bool IsPhoneNumberOrEmpty(const std::string& text);

// The field name of a slot's entry: "event_table[slot 3].period_seconds".
std::string SlotField(int number, const std::string& key);

}  // namespace tavro
