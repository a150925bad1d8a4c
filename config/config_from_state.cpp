#include "config/config_from_state.h"

#include <cstring>
#include <ctime>

#include "link/cp1251.h"
#include "config/event_row.h"

namespace tavro {

namespace {

// A record field: its bytes up to the first NUL, never past the array.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return Cp1251ToUtf8(std::string_view(field, strnlen(field, N)));
}

}  // namespace

ModuleConfig ConfigFromDeviceState(const DeviceState& state, bool include_secrets,
                                   const std::string& saved_at) {
  ModuleConfig config;
  config.serial_number = Field(state.serial_number);
  config.firmware = Field(state.firmware);
  config.saved_at = saved_at;

  GsmGprsSettings& gsm = config.gsm_gprs;
  gsm.gsm_enabled = state.gsm_enabled != 0;
  gsm.gprs_enabled = state.gprs_enabled != 0;
  gsm.apn = Field(state.apn);
  gsm.htcl_host = Field(state.htcl_host);
  gsm.htcl_period = state.htcl_period;
  for (size_t i = 0; i < gsm.phones.size(); ++i) gsm.phones[i] = Field(state.phone[i]);

  config.network = {Field(state.ip_address), Field(state.mac_address), Field(state.net_mask),
                    Field(state.gateway)};

  for (const EventSlot& slot : state.event_slot) {
    std::optional<ParsedEventRow> row = ParseEventRow(
        std::string_view(slot.row_text, strnlen(slot.row_text, sizeof slot.row_text)));
    if (row) config.event_slots[row->number - 1] = row->slot;
  }

  if (include_secrets) config.secrets = Secrets{Field(state.sim_pin), Field(state.gsm_password)};
  return config;
}

std::string ConfigTimeText(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace tavro
