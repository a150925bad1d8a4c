/*
 * Describes in plain words the lines exchanged with the module. A received line is applied by the
 * reply parser to scratch records, and the words come from the fields that changed, so the reply
 * format is not parsed a second time here. A sent line is matched against the known commands,
 * first as a whole and then by its head. An empty result means there is nothing to say about the
 * line; TypedLineWords replaces it with a fixed sentence and converts the text for the pages. The
 * module password and the SIM PIN appear only as stars.
 */
#include "config/line_words.h"

#include <cstring>
#include <optional>
#include <vector>

#include "config/config_diff.h"
#include "config/config_vocabulary.h"
#include "config/event_row.h"
#include "link/cp1251.h"
#include "link/device_state.h"
#include "link/module_commands.h"
#include "link/module_replies.h"
#include "link/reading_words.h"
#include "link/record_text.h"
#include "link/reply_parser.h"
#include "link/temperature.h"

namespace tavro {

namespace {

// Empty parts are skipped without a separator. The word functions rely on this: they add a group's
// text even when the group turned out empty.
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// The stars give away the length but not the characters; an empty secret reads "none", so a
// cleared password can be told from a set one.
std::string Stars(size_t count) {
  return count == 0 ? "none" : std::string(count, '*');
}

std::string Celsius(float celsius) {
  return IsNoSensor(celsius) ? "no sensor" : TwoDecimals(celsius) + " °C";
}

// A code without a name is still shown, so an unexpected value such as 7 reads "? (7)" and does
// not vanish.
std::string Named(const std::optional<std::string>& name, int code) {
  return name ? *name : "? (" + std::to_string(code) + ")";
}

// The line applied twice, to a record of zeros and to one of all ones: a field the line wrote
// differs from its blank in at least one of the two, whatever value it was given, so "written"
// never rests on knowing the line's format.
class AppliedLine {
 public:
  // Both records are filled once, here; the words are later built from questions to them, and the
  // session's real record is not touched.
  explicit AppliedLine(std::string_view line) {
    std::string text(line);
    // The line end is added when missing, so a line gives the same words whether or not the caller
    // has cut it off.
    if (!text.ends_with("\r\n")) text += "\r\n";
    // All bytes are set, whatever the field types, so the ones record must only be compared and
    // not read as values; record() hands out the zeros one.
    std::memset(static_cast<void*>(&ones_blank_), 0xFF, sizeof ones_blank_);
    ones_ = ones_blank_;
    ReplyParser::ApplyReply(text.c_str(), zeros_);
    ReplyParser::ApplyReply(text.c_str(), ones_);
  }

  // The values as the line left them in a new session's record.
  const DeviceState& record() const { return zeros_; }

  // `field` picks one field of a record.
  template <typename Field>
  bool Written(Field field) const {
    // A relay reported as off writes 0, which looks unchanged among zeros but differs from 0xFF in
    // the other record. A byte of 0xFF is the reverse case. One record alone would miss one of
    // them.
    return Differs(field(zeros_), field(zeros_blank_)) || Differs(field(ones_), field(ones_blank_));
  }

  // Asked of the zeros record only, since in the other one every group bit is set from the start.
  bool Reported(uint8_t group) const { return (zeros_.reported & group) != 0; }

 private:
  template <typename T>
  static bool Differs(const T& a, const T& b) {
    // Compares the whole field byte by byte, for a text its full array, so bytes behind the
    // terminator count too.
    return std::memcmp(&a, &b, sizeof(T)) != 0;
  }

  // The blanks stay as they were before the line; only zeros_ and ones_ go through the parser.
  DeviceState zeros_blank_{};
  DeviceState ones_blank_;
  DeviceState zeros_{};
  DeviceState ones_;
};

// Picks one named field of a record, for AppliedLine::Written.
#define TAVRO_FIELD(name)                   \
  [](const DeviceState& s) -> const auto& { \
    return s.name;                          \
  }

template <size_t N>
std::string TextOrNone(const char (&field)[N]) {
  std::string text = FieldUtf8(field);
  return text.empty() ? "none" : text;
}

// Adds one part for each setting the line wrote. Empty texts are named as "none" where that is a
// meaningful value, since a reply that clears a setting must not look like one that leaves it out.
void SettingsWords(const AppliedLine& line, std::vector<std::string>& parts) {
  const DeviceState& s = line.record();
  if (line.Written(TAVRO_FIELD(firmware))) parts.push_back("firmware " + TextOrNone(s.firmware));
  if (line.Written(TAVRO_FIELD(serial_number))) {
    parts.push_back("serial number " + TextOrNone(s.serial_number));
  }
  if (line.Written(TAVRO_FIELD(ip_address)))
    parts.push_back("IP address " + FieldUtf8(s.ip_address));
  if (line.Written(TAVRO_FIELD(mac_address))) {
    parts.push_back("MAC address " + MacAddressText(FieldUtf8(s.mac_address)));
  }
  if (line.Written(TAVRO_FIELD(net_mask))) parts.push_back("subnet mask " + FieldUtf8(s.net_mask));
  if (line.Written(TAVRO_FIELD(gateway))) parts.push_back("gateway " + FieldUtf8(s.gateway));
  if (line.Written(TAVRO_FIELD(gsm_password))) {
    // The length is bounded by the array, so a text that fills it without a terminator is not read
    // past its end.
    parts.push_back("module password " + Stars(strnlen(s.gsm_password, sizeof s.gsm_password)));
  }
  if (line.Written(TAVRO_FIELD(sim_pin))) {
    parts.push_back("SIM PIN " + Stars(strnlen(s.sim_pin, sizeof s.sim_pin)));
  }
  for (size_t k = 0; k < 3; ++k) {
    // The return type keeps phone[k] an array. Returned by value it would decay to a pointer, and
    // Written would compare addresses in place of text.
    if (line.Written([k](const DeviceState& r) -> const auto& { return r.phone[k]; })) {
      parts.push_back("phone " + std::to_string(k + 1) + " " + TextOrNone(s.phone[k]));
    }
  }
  if (line.Written(TAVRO_FIELD(apn))) parts.push_back("APN " + TextOrNone(s.apn));
  if (line.Written(TAVRO_FIELD(htcl_host))) parts.push_back("HTCL host " + TextOrNone(s.htcl_host));
}

// Words for the live state: clock, readings, relays and inputs, GSM/GPRS and counters. The group
// bits say which kind of report came; Written then sorts out single fields where a report may
// carry only some of them.
void StatusWords(const AppliedLine& line, std::vector<std::string>& parts) {
  const DeviceState& s = line.record();
  if (line.Reported(DeviceState::kReportedTime)) {
    // A clock text that changed without its group bit means the parser touched the field but found
    // no time in the line, which the other branch tells.
    parts.push_back("module clock " + FieldUtf8(s.time_text));
  } else if (line.Written(TAVRO_FIELD(time_text))) {
    parts.push_back("no clock in it: the clock is shown empty");
  }
  if (line.Reported(DeviceState::kReportedAnalogue)) {
    std::vector<std::string> readings;
    for (size_t k = 0; k < 3; ++k) {
      readings.push_back("TMP_" + std::to_string(k + 1) + " " + Celsius(s.temperature[k]));
    }
    readings.push_back("ADC " + TwoDecimals(s.adc_voltage) + " V");
    parts.push_back(Joined(readings, ", "));
  }
  if (line.Reported(DeviceState::kReportedStates)) {
    std::vector<std::string> groups;
    for (size_t k = 0; k < 2; ++k) {
      // Asked for each relay, so one that is not in the line is left out and not shown as off, the
      // value a zeroed record would suggest.
      if (!line.Written([k](const DeviceState& r) -> const auto& { return r.relay[k]; })) continue;
      groups.push_back("relay " + std::to_string(k + 1) + (s.relay[k] ? " on" : " off"));
    }
    for (size_t k = 0; k < 2; ++k) {
      if (!line.Written([k](const DeviceState& r) -> const auto& { return r.input[k]; })) continue;
      groups.push_back("IN_" + std::to_string(k + 1) + " " + InputWord(s.input[k]));
    }
    for (size_t k = 0; k < 3; ++k) {
      if (!line.Written([k](const DeviceState& r) -> const auto& { return r.circuit[k]; })) {
        continue;
      }
      groups.push_back("CON_" + std::to_string(k + 1) + " " + CircuitWord(s.circuit[k]));
    }
    // The group bit was set, so the report is mentioned even when none of its fields arrived.
    parts.push_back(groups.empty() ? "relays, inputs and circuits not in it"
                                   : Joined(groups, ", "));
  }
  if (line.Reported(DeviceState::kReportedGsm)) {
    std::vector<std::string> gsm;
    auto enabled = [](uint8_t v) {
      return v != 0 ? std::string("enabled") : std::string("blocked");
    };
    if (line.Written(TAVRO_FIELD(gsm_enabled))) gsm.push_back("GSM " + enabled(s.gsm_enabled));
    if (line.Written(TAVRO_FIELD(gsm_status))) gsm.push_back("GSM " + LinkStageName(s.gsm_status));
    if (line.Written(TAVRO_FIELD(gprs_enabled))) gsm.push_back("GPRS " + enabled(s.gprs_enabled));
    if (line.Written(TAVRO_FIELD(gprs_status))) {
      gsm.push_back("GPRS " + LinkStageName(s.gprs_status));
    }
    if (line.Written(TAVRO_FIELD(error_code))) {
      gsm.push_back("error: " + ErrorCodeMeaning(s.error_code));
    }
    if (line.Written(TAVRO_FIELD(htcl_period))) {
      gsm.push_back("HTCL period " + Named(HtclPeriodName(s.htcl_period), s.htcl_period));
    }
    parts.push_back(Joined(gsm, ", "));
  }
  std::vector<std::string> counters;
  for (const CounterName& counter : kCounterNames) {
    // The pointer to member is copied so that the lambda can capture it by value; the same pointer
    // then reads the value from the record.
    const auto field = counter.field;
    if (!line.Written([field](const DeviceState& r) -> const auto& { return r.*field; })) continue;
    counters.push_back(std::string(counter.label) + " " + std::to_string(s.*field));
  }
  // With no counters in the line this adds an empty part, which the final join drops.
  parts.push_back(Joined(counters, ", "));
}

// The table needs no Written test: the record has its own flags for an emptied table, a changed
// row and a changed counter, and in a zeroed record they are set only by this line.
void TableWords(const AppliedLine& line, std::vector<std::string>& parts) {
  const DeviceState& s = line.record();
  if (s.table_reset) parts.push_back("event table emptied; its rows follow");
  std::vector<std::string> counters;
  for (size_t i = 0; i < std::size(s.event_slot); ++i) {
    const EventSlot& slot = s.event_slot[i];
    const std::string name = "slot " + std::to_string(i + 1);
    if (slot.row_changed) {
      // A row that does not parse is still reported by its slot, so the reader sees that something
      // came for it.
      std::optional<ParsedEventRow> row = ParseEventRow(FieldText(slot.row_text));
      parts.push_back(
          name + " " +
          (row ? SlotSummary(row->slot) : std::string("holds a row the table cannot show")));
    }
    // Counters are collected apart and joined into one part at the end, because one line can carry
    // them for many slots.
    if (slot.counter_changed) counters.push_back(name + " " + std::to_string(slot.counter));
  }
  if (!counters.empty()) parts.push_back("counters: " + Joined(counters, ", "));
}

#undef TAVRO_FIELD

// The rest of a line after `head`, without its line end; nothing when it has another head.
std::optional<std::string_view> After(std::string_view line, std::string_view head) {
  if (!line.starts_with(head)) return std::nullopt;
  line.remove_prefix(head.size());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Describes a command on one event slot from the text behind the table head, or gives nothing when
// it does not have the form of a number, a comma and a known verb.
std::string SlotCommandWords(std::string_view rest) {
  namespace command = module_command;
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string number(rest.substr(0, comma));
  // The verb keeps its leading comma, because the texts it is compared with, such as ",SET,",
  // begin with one.
  const std::string_view verb = rest.substr(comma);
  // Only digits are required here, not the range 1..20. A definition for slot 25 fails later in
  // ParseEventRow and gets the text for fields the table cannot show.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
  if (verb == command::kSlotOn) return "switch event slot " + number + " on";
  if (verb == command::kSlotOff) return "switch event slot " + number + " off";
  if (verb == command::kSlotDelete) return "delete event slot " + number;
  constexpr std::string_view kSet = ",SET,";
  if (!verb.starts_with(kSet)) return {};
  // A definition reads as a row of the table does, with the state in place of "SET".
  std::optional<ParsedEventRow> row =
      ParseEventRow(number + ",1," + std::string(verb.substr(kSet.size())));
  if (!row) return "define event slot " + number + " (fields the table cannot show)";
  // Example: "7,SET,T,60,201,0,0" is read as the row "7,1,T,60,201,0,0". The state 1 is a filler
  // for the parser, and EventSummary gets only the event, without the slot's state.
  return "define event slot " + number + ": " + EventSummary(row->slot.event);
}

std::string InitWords(std::string_view value) {
  if (value == "0") return "switch GSM and GPRS off";
  if (value == "1") return "switch GSM on and GPRS off";
  if (value == "2") return "switch GSM and GPRS on";
  // Another value is quoted as it stands, so the words do not claim an effect for a mode not
  // listed above.
  return "set GSM/GPRS to mode " + std::string(value);
}

}  // namespace

std::string ReceivedLineWords(std::string_view line) {
  const AppliedLine applied(line);
  std::vector<std::string> parts;
  // The order of the calls is the order of the words: settings, then state, then table, with "; "
  // between parts and ", " inside a group.
  SettingsWords(applied, parts);
  StatusWords(applied, parts);
  TableWords(applied, parts);
  std::string words = Joined(parts, "; ");
  // A refusal is recognised only when no field was written, so it cannot hide values that a line
  // does carry.
  if (words.empty() && line.starts_with(module_reply::kRefusal)) {
    return "the module refused the line it was sent";
  }
  return words;
}

// Whole commands are tried before heads, and the first head that fits decides. The returned text
// is UTF-8, and texts that the module holds in windows-1251 are converted on the way.
std::string SentLineWords(std::string_view line) {
  namespace command = module_command;
  const std::string_view whole = Trimmed(line);
  struct WholeLine {
    std::string_view line;
    const char* words;
  };
  static constexpr WholeLine kWholeLines[] = {
      {command::kParameterRequest, "ask for the settings"},
      {command::kTableRequest, "ask for the event table"},
      {command::kCountersRequest, "ask for the event counters"},
      {command::kReset, "restart the module"},
      {command::kDefaults, "restore the factory settings"},
      {command::kTableOff, "switch every event reaction off"},
      {command::kTableOn, "switch every event reaction on"},
  };
  for (const WholeLine& known : kWholeLines) {
    // Both sides are trimmed, so it does not matter whether the line or the command constant ends
    // in CR LF.
    if (whole == Trimmed(known.line)) return known.words;
  }
  if (auto rest = After(line, command::kRelay)) {
    // The exact length is tested before the characters are read. "1,1" gives "switch relay 1 on";
    // "3,1" or "1,2" gets no words, since it would be wrong to describe it as a switch.
    if (rest->size() == 3 && (rest->at(0) == '1' || rest->at(0) == '2') && rest->at(1) == ',' &&
        (rest->at(2) == '0' || rest->at(2) == '1')) {
      return std::string("switch relay ") + rest->at(0) + (rest->at(2) == '1' ? " on" : " off");
    }
    return {};
  }
  if (auto rest = After(line, command::kClock))
    return "set the module's clock to " + std::string(*rest);
  // The slot words are returned even when empty, so a malformed table command is not tried against
  // the later heads.
  if (auto rest = After(line, command::kTable)) return SlotCommandWords(*rest);
  if (auto rest = After(line, command::kInit)) return InitWords(*rest);
  if (auto rest = After(line, command::kPin)) return "set the SIM PIN to " + Stars(rest->size());
  if (auto rest = After(line, command::kPassword)) {
    return "set the module password to " + Stars(rest->size());
  }
  const std::string_view phones[] = {command::kPhone1, command::kPhone2, command::kPhone3};
  for (size_t k = 0; k < 3; ++k) {
    if (auto rest = After(line, phones[k])) {
      const std::string name = "phone " + std::to_string(k + 1);
      // "Z" is how a phone is cleared.
      if (*rest == "Z") return "clear " + name;
      return "set " + name + " to " + Cp1251ToUtf8(std::string(*rest));
    }
  }
  if (auto rest = After(line, command::kApn)) {
    return "set the APN to " + Cp1251ToUtf8(std::string(*rest));
  }
  if (auto rest = After(line, command::kHtclPeriod)) {
    const std::string value(*rest);
    // Only a single digit is looked up: "3" becomes "30 min". "7" has no name and "12" is not
    // looked up, so both are shown as typed.
    const std::optional<int> index = value.size() == 1 && value[0] >= '0' && value[0] <= '9'
                                         ? std::optional(value[0] - '0')
                                         : std::nullopt;
    const std::optional<std::string> name = index ? HtclPeriodName(*index) : std::nullopt;
    return "set the HTCL period to " + (name ? *name : value);
  }
  if (auto rest = After(line, command::kHtclHost)) {
    return "set the HTCL host to " + Cp1251ToUtf8(std::string(*rest));
  }
  if (auto rest = After(line, command::kIp)) return "set the IP address to " + std::string(*rest);
  if (auto rest = After(line, command::kMac)) {
    return "set the MAC address to " + MacAddressText(*rest);
  }
  if (auto rest = After(line, command::kMask))
    return "set the subnet mask to " + std::string(*rest);
  if (auto rest = After(line, command::kGateway)) return "set the gateway to " + std::string(*rest);
  return {};
}

// For a line typed by hand, which may be anything: unlike SentLineWords, this gives a text in
// every case, already in the pages' encoding.
std::string TypedLineWords(std::string_view line) {
  std::string words = SentLineWords(line);
  if (words.empty()) words = "not a command Tavro knows: it goes to the module as typed";
  // The pages take windows-1251, which has no arrow.
  for (size_t at = words.find("→"); at != std::string::npos; at = words.find("→", at)) {
    // The search goes on from the same position, and the replacement holds no arrow, so the loop
    // ends. This must come before the conversion below, while the text is still UTF-8.
    words.replace(at, std::string_view("→").size(), "->");
  }
  return Utf8ToCp1251(words);
}

}  // namespace tavro
