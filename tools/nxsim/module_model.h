#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The simulated Nx-CL40: its settings, relays, readings, clock and event table, how each
// command line changes them and which reply lines it answers with. It does no I/O and reads
// no clock of its own, so every behaviour can be driven and checked directly.
// Reply lines are returned without their CR LF; whoever puts them on the wire adds it.
class ModuleModel {
 public:
  // The module's wall clock. It counts like a UTC time point but means the module's own
  // local time, which is whatever the last clock command set.
  using ModuleTime = std::chrono::sys_time<std::chrono::milliseconds>;

  struct CommandOutcome {
    std::vector<std::string> replies;
    bool close_connection = false;
  };

  static constexpr int kSlotCount = 20;

  ModuleModel(ModuleTime start_time, std::uint32_t seed);

  // The serial number the version reply reports; it survives a return to the defaults.
  void SetSerialNumber(std::string serial) { serial_number_ = std::move(serial); }

  // Lets the module's clock run on by the time that has passed.
  void AdvanceClock(std::chrono::milliseconds elapsed);

  // One round of the unasked replies: clock, readings, states, GSM/GPRS state, counters.
  // Each round lets the readings drift a little.
  std::vector<std::string> StatusReplies();

  // One command line as received, without its CR LF.
  CommandOutcome HandleCommand(std::string_view line);

  // Replies also reachable by command; exposed for the server and for checks.
  std::vector<std::string> ParameterReplies() const;
  std::vector<std::string> TableReplies() const;
  std::vector<std::string> CounterReplies() const;
  std::string RelayReply() const;

  // Breaks the module for a test, as "$NX,SIM,FAULT," WHAT asks (a command of the simulator's
  // own, also taken over the link): "unregistered" (GSM never registers), "error:N" (the state
  // reply carries error code N), "circuit:N" (circuit N reads broken), "sensor:N" (temperature
  // sensor N is missing). False for anything else.
  bool ApplyFault(std::string_view what);

 private:
  struct Settings {
    int init_mode = 2;  // 0 GSM and GPRS off, 1 GSM only, 2 both
    std::string sim_pin = "0000";
    std::array<std::string, 3> phone = {"+79001234567", "", ""};
    std::string apn = "internet.example.net";
    std::string htcl_host = "htcl.example.net";
    int htcl_period = 1;  // index into OFF, 5, 10, 30, 60 min
    std::string gsm_password = "nx1234";
    std::string ip_address = "192.168.0.101";
    std::string mac_address = "0.4.163.17.34.51";
    std::string net_mask = "255.255.255.0";
    std::string gateway = "192.168.0.1";
  };

  struct Slot {
    bool defined = false;
    int enabled = 0;         // 0 off, 1 on, 2 raised / delayed
    std::string definition;  // the fields after the enabled state: "L,1,1,201,5,1,1"
    std::int16_t counter = 0;
  };

  // A reading that wanders slowly around a centre within a band, in raw counts 0..1023.
  struct Reading {
    int centre = 0;
    int spread = 0;
    int value = 0;
  };

  void RestoreDefaults();
  CommandOutcome HandleSetting(std::string_view keyword_and_value);
  CommandOutcome HandleTable(std::string_view rest);
  CommandOutcome DefineSlot(int number, std::string_view fields);
  bool SetClock(std::string_view text);

  std::string TableRow(int number) const;
  std::string ClockReply() const;
  std::string AnalogueReply();
  std::string StateReply();
  std::string CounterStatsReply() const;
  void Drift(Reading& reading);

  Settings settings_;
  std::string serial_number_ = "CL40-100482";
  std::array<Slot, kSlotCount> slots_;
  std::array<int, 2> relay_ = {0, 0};
  std::array<int, 2> input_ = {0, 1};
  std::array<int, 3> circuit_ = {1, 1, 1};
  std::array<int, 4> stats_ = {3, 12, 5, 2};  // calls, HTCL connections, SMS in, SMS out

  Reading adc_;
  std::array<Reading, 3> sensor_;

  // GSM/GPRS need a few rounds to come up after a mode change, as a real modem does.
  int rounds_since_mode_change_ = 0;

  bool unregistered_ = false;
  int error_code_ = 0;

  ModuleTime clock_;
  bool clock_set_ = false;

  std::minstd_rand random_;
};

}  // namespace tavro
