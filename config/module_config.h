#pragma once

#include <array>
#include <optional>
#include <string>

namespace tavro {

// The kinds of event a slot of the module's event-reaction table can watch.
enum class EventKind { kInputLine, kTimer, kTemperature, kPing };

// One event reaction as the module defines it. Only the fields of its kind mean anything; the
// others stay at their defaults so that two equal definitions compare equal.
struct EventDefinition {
  EventKind kind = EventKind::kTimer;
  int input_line = 0;             // input line: 1, 2 (IN_1, IN_2), 3..5 (CON_1..CON_3)
  int transition = 0;             // input line: 0 for 1->0, 1 for 0->1, 2 for any change
  int period = 0;                 // timer: seconds (1..15000); ping: minutes (1..600)
  int sensor = 0;                 // temperature: 1..3
  char condition = '>';           // temperature: '>' or '<'
  int threshold = 0;              // temperature: whole degrees Celsius, -100..150
  std::string ping_address = {};  // ping: four dotted numbers
  int output = 201;               // 201, 202: relays 1 and 2; 1..200: output n
  int reaction = 0;               // reaction code 0..5
  int sms_phone = 0;              // 0: no SMS; 1..3: SMS to that base phone number

  bool operator==(const EventDefinition&) const = default;
};

// One of the 20 slots: free, or defined and switched on or off.
struct EventSlotConfig {
  bool defined = false;
  bool enabled = false;
  EventDefinition event;

  bool operator==(const EventSlotConfig&) const = default;
};

struct GsmGprsSettings {
  bool gsm_enabled = false;
  bool gprs_enabled = false;
  std::string apn;        // UTF-8
  std::string htcl_host;  // UTF-8
  int htcl_period = 0;    // position in the list OFF, 5, 10, 30, 60 min
  std::array<std::string, 3> phones;

  bool operator==(const GsmGprsSettings&) const = default;
};

struct NetworkSettings {
  std::string ip_address;
  std::string mac_address;  // six dotted decimal numbers
  std::string net_mask;
  std::string gateway;

  bool operator==(const NetworkSettings&) const = default;
};

struct Secrets {
  std::string sim_pin;
  std::string module_password;

  bool operator==(const Secrets&) const = default;
};

// The module's whole configuration, as a file holds it and as the module reports it. Texts are
// UTF-8; they become windows-1251 only in the lines that go to the module.
struct ModuleConfig {
  static constexpr int kFormatVersion = 1;
  static constexpr int kSlotCount = 20;
  static constexpr const char* kModel = "Nx-CL40";

  std::string model = kModel;
  std::string serial_number;
  std::string firmware;
  std::string saved_at;  // UTC, "2024-05-01T12:00:00Z"

  GsmGprsSettings gsm_gprs;
  NetworkSettings network;
  std::array<EventSlotConfig, kSlotCount> event_slots;
  std::optional<Secrets> secrets;

  bool operator==(const ModuleConfig&) const = default;
};

// The groups a configuration is shown, compared and written by.
enum class ConfigGroup { kGsmGprs, kNetwork, kEventTable, kSecrets };

// The group's name in the file ("gsm_gprs", "network", "event_table", "secrets").
const char* ConfigGroupKey(ConfigGroup group);
// The group's title for people ("GSM/GPRS", "Network", "Event table", "PIN and module password").
const char* ConfigGroupTitle(ConfigGroup group);

}  // namespace tavro
