/*
 * Builds a ModuleConfig from a device state record: device texts go through FieldUtf8, event rows
 * through ParseEventRow, and the secrets are filled in only on request. The caller supplies the
 * save time as text, because the conversion reads no clock itself; ConfigTimeText formats a time
 * for that purpose.
 */
#include "config/config_from_state.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/event_row.h"
#include "link/cp1251.h"
#include "link/record_text.h"

namespace tavro {

ModuleConfig ConfigFromDeviceState(const DeviceState& state, bool include_secrets,
                                   const std::string& saved_at) {
  ModuleConfig config;
  config.serial_number = FieldUtf8(state.serial_number);
  config.firmware = FieldUtf8(state.firmware);
  config.saved_at = saved_at;

  GsmGprsSettings& gsm = config.gsm_gprs;
  gsm.gsm_enabled = state.gsm_enabled != 0;
  gsm.gprs_enabled = state.gprs_enabled != 0;
  gsm.apn = FieldUtf8(state.apn);
  gsm.htcl_host = FieldUtf8(state.htcl_host);
  gsm.htcl_period = state.htcl_period;
  for (size_t i = 0; i < gsm.phones.size(); ++i) gsm.phones[i] = FieldUtf8(state.phone[i]);

  config.network = {FieldUtf8(state.ip_address), FieldUtf8(state.mac_address),
                    FieldUtf8(state.net_mask), FieldUtf8(state.gateway)};

  for (const EventSlot& slot : state.event_slot) {
    // The length is bounded by the field, so a row that fills it with no terminating zero is not
    // read past its end.
    std::optional<ParsedEventRow> row = ParseEventRow(
        std::string_view(slot.row_text, strnlen(slot.row_text, sizeof slot.row_text)));
    // The slot comes from the number in the row, not from its place in the record: row 5 fills
    // event_slots[4].
    if (row) config.event_slots[row->number - 1] = row->slot;
  }

  if (include_secrets)
    config.secrets = Secrets{FieldUtf8(state.sim_pin), FieldUtf8(state.gsm_password)};
  return config;
}

std::string ConfigTimeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds down even before 1970, so the time of day never goes negative: half a second
  // before the epoch gives 1969-12-31T23:59:59Z.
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
