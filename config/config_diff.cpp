/*
 * Compares two configurations as rows of display text, grouped as GSM/GPRS, network, event table
 * and, when the file has them, secrets. DiffConfigs builds the groups; AddRow marks a row as
 * changed when its two texts differ, so what the text does not show does not count. Secrets are
 * the exception: their texts are masked and the real values are compared. ReadBackDifferences runs
 * the same comparison after a write and keeps the changed rows that the write was meant to settle.
 */
#include "config/config_diff.h"

#include "config/config_checks.h"
#include "config/config_vocabulary.h"

namespace tavro {

namespace {

constexpr const char* kMasked = "****";
constexpr const char* kNotRead = "(not read)";

std::string OnOff(bool on) {
  return on ? "on" : "off";
}

// An unknown code keeps its number, as in "? (9)", so two different unknown codes still compare as
// changed.
std::string Named(const std::optional<std::string>& name, int code) {
  return name ? *name : "? (" + std::to_string(code) + ")";
}

std::string PhoneText(const std::string& phone) {
  return phone.empty() ? "(none)" : phone;
}

void AddRow(GroupDiff& group, std::string field, std::string label, std::string current,
            std::string file) {
  // Must come before the moves below, which empty both strings.
  bool changed = current != file;
  group.rows.push_back(
      {std::move(field), std::move(label), std::move(current), std::move(file), changed});
}

GroupDiff GsmGprsDiff(const GsmGprsSettings& now, const GsmGprsSettings& file) {
  GroupDiff group{ConfigGroup::kGsmGprs, {}};
  AddRow(group, "gsm_gprs.gsm_enabled", "GSM", OnOff(now.gsm_enabled), OnOff(file.gsm_enabled));
  AddRow(group, "gsm_gprs.gprs_enabled", "GPRS", OnOff(now.gprs_enabled), OnOff(file.gprs_enabled));
  AddRow(group, "gsm_gprs.apn", "GPRS APN", now.apn, file.apn);
  AddRow(group, "gsm_gprs.htcl_host", "HTCL host", now.htcl_host, file.htcl_host);
  AddRow(group, "gsm_gprs.htcl_period", "HTCL period",
         Named(HtclPeriodName(now.htcl_period), now.htcl_period),
         Named(HtclPeriodName(file.htcl_period), file.htcl_period));
  // The loop runs over the phones of `now` and uses the same index for `file`, so `file` needs at
  // least as many entries.
  for (size_t i = 0; i < now.phones.size(); ++i) {
    std::string n = std::to_string(i + 1);
    AddRow(group, "gsm_gprs.phone_" + n, "Phone " + n, PhoneText(now.phones[i]),
           PhoneText(file.phones[i]));
  }
  return group;
}

GroupDiff NetworkDiff(const NetworkSettings& now, const NetworkSettings& file) {
  GroupDiff group{ConfigGroup::kNetwork, {}};
  AddRow(group, "network.ip_address", "IP address", now.ip_address, file.ip_address);
  AddRow(group, "network.mac_address", "MAC address", now.mac_address, file.mac_address);
  AddRow(group, "network.net_mask", "Subnet mask", now.net_mask, file.net_mask);
  AddRow(group, "network.gateway", "Gateway", now.gateway, file.gateway);
  return group;
}

GroupDiff TableDiff(const ModuleConfig& now, const ModuleConfig& file) {
  GroupDiff group{ConfigGroup::kEventTable, {}};
  // Adds a row for each slot, free ones too, so that row i is slot i. ReadBackDifferences relies
  // on this when it looks up the file's slot by row index.
  for (int i = 0; i < ModuleConfig::kSlotCount; ++i) {
    AddRow(group, SlotField(i + 1, ""), "Slot " + std::to_string(i + 1),
           SlotSummary(now.event_slots[i]), SlotSummary(file.event_slots[i]));
  }
  return group;
}

GroupDiff SecretsDiff(const std::optional<Secrets>& now, const Secrets& file) {
  GroupDiff group{ConfigGroup::kSecrets, {}};
  // Only whether a secret differs is shown, never the secret.
  auto row = [&](const char* field, const char* label, const std::string* now_value,
                 const std::string& file_value) {
    // The real values are compared because the shown texts cannot tell: both would read "****". A
    // secret that was not read counts as changed, since nothing shows that it is equal.
    bool changed = now_value == nullptr || *now_value != file_value;
    group.rows.push_back({field, label, now_value ? kMasked : kNotRead, kMasked, changed});
  };
  row("secrets.sim_pin", "SIM PIN", now ? &now->sim_pin : nullptr, file.sim_pin);
  row("secrets.module_password", "Module password", now ? &now->module_password : nullptr,
      file.module_password);
  return group;
}

}  // namespace

bool GroupDiff::changed() const {
  for (const DiffRow& row : rows) {
    if (row.changed) return true;
  }
  return false;
}

std::string EventSummary(const EventDefinition& e) {
  std::string text;
  // Each kind prints just the fields it uses, so a leftover value in another field, such as a
  // sensor in a timer event, makes no difference between two slots.
  switch (e.kind) {
    case EventKind::kInputLine:
      text += Named(InputLineName(e.input_line), e.input_line) + " " +
              Named(TransitionName(e.transition), e.transition);
      break;
    case EventKind::kTimer:
      text += "timer " + std::to_string(e.period) + " s";
      break;
    case EventKind::kTemperature:
      text += Named(SensorName(e.sensor), e.sensor) + " " + std::string(1, e.condition) + " " +
              std::to_string(e.threshold) + " °C";
      break;
    case EventKind::kPing:
      text += "ping " + e.ping_address + " every " + std::to_string(e.period) + " min";
      break;
  }
  text += " → " + Named(OutputName(e.output), e.output) + " " +
          Named(ReactionName(e.reaction), e.reaction);
  if (e.sms_phone != 0) text += ", SMS to phone " + std::to_string(e.sms_phone);
  return text;
}

std::string SlotSummary(const EventSlotConfig& slot) {
  // Two free slots read alike whatever their events hold, and so count as equal.
  if (!slot.defined) return "free";
  return OnOff(slot.enabled) + ": " + EventSummary(slot.event);
}

std::vector<GroupDiff> DiffConfigs(const ModuleConfig& current, const ModuleConfig& file) {
  std::vector<GroupDiff> groups = {GsmGprsDiff(current.gsm_gprs, file.gsm_gprs),
                                   NetworkDiff(current.network, file.network),
                                   TableDiff(current, file)};
  // Secrets that `current` holds but the file lacks produce no group at all.
  if (file.secrets) groups.push_back(SecretsDiff(current.secrets, *file.secrets));
  return groups;
}

std::vector<DiffRow> ReadBackDifferences(const ModuleConfig& file, const ModuleConfig& read_back,
                                         const WriteChoice& choice) {
  std::vector<DiffRow> differences;
  // The read-back takes the place of `current`, so in the returned rows `current` is what the
  // module reports now. The temporary vector lives as long as the loop, which lets the rows be
  // moved out of it.
  for (GroupDiff& group : DiffConfigs(read_back, file)) {
    if (!choice.Includes(group.group)) continue;
    for (size_t i = 0; i < group.rows.size(); ++i) {
      DiffRow& row = group.rows[i];
      if (!row.changed) continue;
      // Without "replace the table" the module keeps the slots the file leaves free.
      if (group.group == ConfigGroup::kEventTable && !choice.replace_table &&
          !file.event_slots[i].defined) {
        continue;
      }
      differences.push_back(std::move(row));
    }
  }
  return differences;
}

}  // namespace tavro
