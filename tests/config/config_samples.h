#pragma once

// Configurations and module records for the configuration tests: a rich configuration that
// uses every kind of slot, and the simulated module's own replies turned into a record.

#include <chrono>
#include <string>
#include <vector>

#include "config/config_from_state.h"
#include "config/module_config.h"
#include "link/device_state.h"
#include "link/reply_parser.h"
#include "nxsim/module_model.h"

namespace tavro::testing {

// Every reply through the program's own parser, as the receive thread applies them.
inline DeviceState StateFromReplies(const std::vector<std::string>& replies) {
  DeviceState state;
  for (const std::string& reply : replies) ReplyParser::ApplyReply((reply + "\r\n").c_str(), state);
  return state;
}

inline ModuleModel MakeModule() {
  using namespace std::chrono;
  return ModuleModel(sys_days{2024y / May / 1} + 12h, 11);
}

// What the module reports of its configuration: parameters, GSM/GPRS state, table.
inline std::vector<std::string> ConfigurationReplies(ModuleModel& module) {
  std::vector<std::string> replies = module.ParameterReplies();
  for (const std::string& status : module.StatusReplies()) replies.push_back(status);
  for (const std::string& row : module.TableReplies()) replies.push_back(row);
  return replies;
}

inline ModuleConfig ConfigOfModule(ModuleModel& module, bool secrets = true) {
  return ConfigFromDeviceState(StateFromReplies(ConfigurationReplies(module)), secrets,
                               "2024-05-01T12:00:00Z");
}

inline EventSlotConfig Slot(bool enabled, EventDefinition event) {
  return EventSlotConfig{true, enabled, std::move(event)};
}

// A configuration that differs from the module's defaults in every group and uses every kind of
// slot, both states and several outputs, reactions and phones.
inline ModuleConfig RichConfig() {
  ModuleConfig c;
  c.serial_number = "CL40-200777";
  c.firmware = "2.10";
  c.saved_at = "2024-05-02T08:30:00Z";
  c.gsm_gprs = {true,
                false,
                "apn.kvartal.ru",
                "telemetry.kvartal.ru",
                3,
                {"+79161234567", "", "84951112233"}};
  c.network = {"192.168.1.77", "0.4.163.1.2.3", "255.255.0.0", "192.168.1.1"};
  EventDefinition input{.kind = EventKind::kInputLine,
                        .input_line = 2,
                        .transition = 0,
                        .output = 202,
                        .reaction = 1,
                        .sms_phone = 3};
  EventDefinition timer{.kind = EventKind::kTimer, .period = 15000, .output = 201, .reaction = 4};
  EventDefinition cold{.kind = EventKind::kTemperature,
                       .sensor = 3,
                       .condition = '<',
                       .threshold = -100,
                       .output = 201,
                       .reaction = 0,
                       .sms_phone = 1};
  EventDefinition ping{.kind = EventKind::kPing,
                       .period = 600,
                       .ping_address = "10.0.0.254",
                       .output = 202,
                       .reaction = 3};
  EventDefinition any_change{
      .kind = EventKind::kInputLine, .input_line = 5, .transition = 2, .output = 7, .reaction = 2};
  c.event_slots[0] = Slot(true, input);
  c.event_slots[3] = Slot(false, timer);
  c.event_slots[6] = Slot(true, cold);
  c.event_slots[11] = Slot(false, ping);
  c.event_slots[19] = Slot(true, any_change);
  c.secrets = Secrets{"4321", "pw_7"};
  return c;
}

}  // namespace tavro::testing
