#include "config/config_from_state.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/event_row.h"
#include "link/cp1251.h"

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
  using namespace std::chrono;
  const auto second = floor<seconds>(time);
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss clock{second - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace tavro
