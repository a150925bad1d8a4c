/*
 * Compares the module's configuration with one from a file and plans the command lines that carry
 * the chosen groups over; values that are already equal give no line. PlanWrite hands one
 * PlanBuilder through the group functions, and the lines stand in the plan in the order of those
 * calls: GSM settings with the PIN, password, network, event table. The builder also gathers
 * whether any planned line needs a reset. Nothing is sent here.
 */
#include "config/write_plan.h"

#include <string_view>

#include "config/config_checks.h"
#include "config/event_row.h"
#include "link/cp1251.h"
#include "link/log_masker.h"
#include "link/module_command_line.h"
#include "link/module_commands.h"

namespace tavro {

namespace {

namespace word = module_command;

class PlanBuilder {
 public:
  // A settings line: the head and the value in the module's bytes.
  void Add(std::string field, std::string_view head, const std::string& utf8_value) {
    std::optional<std::string> value = Utf8ToCp1251Exact(utf8_value);
    if (!value) return;  // refused by CheckConfig before any plan is made
    std::string line = ComposeModuleLine(head, *value);
    // An empty result from ComposeModuleLine adds nothing to the plan.
    if (!line.empty()) plan_.lines.push_back({std::move(line), std::move(field)});
  }

  void NeedsReset() { plan_.reset_needed = true; }
  WritePlan Take() { return std::move(plan_); }

 private:
  WritePlan plan_;
};

// Folds two switches into one number: 0 with GSM off, whatever the GPRS switch says, 1 for GSM
// alone, 2 for both.
int InitMode(const GsmGprsSettings& gsm) {
  if (!gsm.gsm_enabled) return 0;
  return gsm.gprs_enabled ? 2 : 1;
}

void PlanGsmGprs(const ModuleConfig& current, const ModuleConfig& file, const WriteChoice& choice,
                 PlanBuilder& plan) {
  const GsmGprsSettings& now = current.gsm_gprs;
  const GsmGprsSettings& want = file.gsm_gprs;
  if (choice.gsm_gprs &&
      (now.gsm_enabled != want.gsm_enabled || now.gprs_enabled != want.gprs_enabled)) {
    // One line carries both switches, so a change of GPRS alone is planned under the gsm_enabled
    // field as well.
    plan.Add("gsm_gprs.gsm_enabled", word::kInit, std::to_string(InitMode(want)));
    plan.NeedsReset();
  }
  // The PIN belongs to the GSM settings on the module; it comes where the form sends it.
  if (choice.secrets && file.secrets &&
      (!current.secrets || current.secrets->sim_pin != file.secrets->sim_pin)) {
    // Also planned when the module's present PIN is unknown, because it cannot then be shown to be
    // equal.
    plan.Add("secrets.sim_pin", word::kPin, file.secrets->sim_pin);
    plan.NeedsReset();
  }
  // This check stands below the PIN step, so that choosing only the secrets still plans the PIN.
  if (!choice.gsm_gprs) return;
  static constexpr std::string_view kPhoneHeads[] = {word::kPhone1, word::kPhone2, word::kPhone3};
  for (size_t i = 0; i < want.phones.size(); ++i) {
    if (now.phones[i] == want.phones[i]) continue;
    // The module clears a number on the letter Z.
    plan.Add("gsm_gprs.phone_" + std::to_string(i + 1), kPhoneHeads[i],
             want.phones[i].empty() ? "Z" : want.phones[i]);
  }
  if (now.apn != want.apn) {
    plan.Add("gsm_gprs.apn", word::kApn, want.apn);
    plan.NeedsReset();
  }
  if (now.htcl_host != want.htcl_host)
    plan.Add("gsm_gprs.htcl_host", word::kHtclHost, want.htcl_host);
  if (now.htcl_period != want.htcl_period) {
    plan.Add("gsm_gprs.htcl_period", word::kHtclPeriod, std::to_string(want.htcl_period));
  }
}

void PlanPassword(const ModuleConfig& current, const ModuleConfig& file, const WriteChoice& choice,
                  PlanBuilder& plan) {
  if (!choice.secrets || !file.secrets) return;
  // An unknown present password is written too. Unlike the PIN, the password asks for no reset.
  if (current.secrets && current.secrets->module_password == file.secrets->module_password) return;
  plan.Add("secrets.module_password", word::kPassword, file.secrets->module_password);
}

void PlanNetwork(const ModuleConfig& current, const ModuleConfig& file, const WriteChoice& choice,
                 PlanBuilder& plan) {
  if (!choice.network) return;
  // The references point into `current` and `file`, which outlive the loop below, so no text is
  // copied.
  struct Item {
    const char* field;
    std::string_view head;
    const std::string& now;
    const std::string& want;
  };
  const NetworkSettings& now = current.network;
  const NetworkSettings& want = file.network;
  const Item items[] = {
      {"network.ip_address", word::kIp, now.ip_address, want.ip_address},
      {"network.mac_address", word::kMac, now.mac_address, want.mac_address},
      {"network.net_mask", word::kMask, now.net_mask, want.net_mask},
      {"network.gateway", word::kGateway, now.gateway, want.gateway},
  };
  for (const Item& item : items) {
    if (item.now == item.want) continue;
    plan.Add(item.field, item.head, item.want);
    plan.NeedsReset();
  }
}

void PlanTable(const ModuleConfig& current, const ModuleConfig& file, const WriteChoice& choice,
               PlanBuilder& plan) {
  if (!choice.event_table) return;
  // Slots are numbered from 1 in the commands and field names, but from 0 in the arrays.
  for (int number = 1; number <= ModuleConfig::kSlotCount; ++number) {
    const EventSlotConfig& now = current.event_slots[number - 1];
    const EventSlotConfig& want = file.event_slots[number - 1];
    std::string field = SlotField(number, "");
    std::string slot = std::to_string(number);
    if (!want.defined) {
      // A slot that the file leaves free is deleted only when the table is to be replaced;
      // otherwise the module's own event stays in it.
      if (choice.replace_table && now.defined)
        plan.Add(field, word::kTable, slot + std::string(word::kSlotDelete));
      continue;
    }
    bool redefine = !now.defined || now.event != want.event;
    if (redefine) plan.Add(field, word::kTable, EventDefinitionText(number, want.event));
    // A slot just defined is taken to be on. So a changed event that should be off gets two lines,
    // the definition and then the switching off, while one that should be on gets the definition
    // alone. An unchanged event gets a line only if its switch differs.
    bool enabled_after = redefine ? true : now.enabled;
    if (enabled_after != want.enabled) {
      plan.Add(field, word::kTable,
               slot + std::string(want.enabled ? word::kSlotOn : word::kSlotOff));
    }
  }
}

}  // namespace

namespace {

// A template, so that one switch serves both the const reading in Includes and the writing in Set.
// The secrets flag is returned after the switch, which gives the function a result on every path.
template <typename Choice>
auto& FlagOf(Choice& choice, ConfigGroup group) {
  switch (group) {
    case ConfigGroup::kGsmGprs:
      return choice.gsm_gprs;
    case ConfigGroup::kNetwork:
      return choice.network;
    case ConfigGroup::kEventTable:
      return choice.event_table;
    case ConfigGroup::kSecrets:
      break;
  }
  return choice.secrets;
}

}  // namespace

bool WriteChoice::Includes(ConfigGroup group) const {
  return FlagOf(*this, group);
}

void WriteChoice::Set(ConfigGroup group, bool included) {
  FlagOf(*this, group) = included;
}

WriteChoice DefaultWriteChoice(const ModuleConfig& current, const ModuleConfig& file) {
  WriteChoice choice;
  // Addresses belong to one module: copying them from another module's file would give two modules
  // the same IP and MAC address.
  choice.network = current.serial_number == file.serial_number;
  choice.secrets = file.secrets.has_value();
  return choice;
}

std::string PlannedLine::Shown() const {
  std::string shown = line;
  // Works on a copy, since `line` itself must keep the real value for sending. Masking comes
  // before the conversion to UTF-8, while the text is still in the module's bytes.
  MaskCommandLine(shown);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  return Cp1251ToUtf8(shown);
}

WritePlan PlanWrite(const ModuleConfig& current, const ModuleConfig& file,
                    const WriteChoice& choice) {
  PlanBuilder plan;
  PlanGsmGprs(current, file, choice, plan);
  PlanPassword(current, file, choice, plan);
  PlanNetwork(current, file, choice, plan);
  PlanTable(current, file, choice, plan);
  return plan.Take();
}

}  // namespace tavro
