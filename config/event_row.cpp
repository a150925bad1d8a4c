/*
 * Converts one slot of the event table between the module's comma-separated text and an
 * EventDefinition. ParseEventRow splits the row, lets the kind letter decide the layout, and
 * rejects the whole row if a needed field cannot be read. EventDefinitionText writes the fields in
 * the same order, with "SET" where a row has its state. In both directions an SMS phone of 0
 * stands for no SMS.
 */
#include "config/event_row.h"

#include <vector>

namespace tavro {

namespace {

// Empty fields are kept, so positions stay fixed: "a,,b" gives three fields and an empty text
// gives one. The pieces point into the caller's text and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    size_t comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return fields;
}

// An optional minus and the digits up to the first other character; nothing without a digit.
// Values beyond what any field can hold are refused rather than wrapped.
std::optional<int> LeadingInt(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  long value = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    // Checked after each digit, so the value is at most 1000000 before the next multiplication and
    // cannot overflow however long the text is.
    if (value > 1000000) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::optional<ParsedEventRow> ParseEventRow(std::string_view row_text) {
  while (!row_text.empty() && (row_text.back() == '\n' || row_text.back() == '\r')) {
    row_text.remove_suffix(1);
  }
  std::vector<std::string_view> f = SplitFields(row_text);
  // The number, the state and the kind letter must be there before they are looked at.
  if (f.size() < 3) return std::nullopt;
  std::optional<int> number = LeadingInt(f[0]);
  std::optional<int> state = LeadingInt(f[1]);
  if (!number || *number < 1 || *number > ModuleConfig::kSlotCount || !state) return std::nullopt;

  ParsedEventRow row;
  row.number = *number;
  row.slot.defined = true;
  row.slot.enabled = *state != 0;
  EventDefinition& e = row.slot.event;

  // Index of the output field, after which come reaction, GSM action and phone id.
  size_t output_at = 0;
  // The kind's own fields start at index 3, so output_at is 3 plus their count: two for an input
  // line, one for a timer, three for a temperature, two for a ping. In "7,1,T,60,201,0,0" the
  // output 201 is at index 4.
  if (f[2] == "L") {
    e.kind = EventKind::kInputLine;
    output_at = 5;
  } else if (f[2] == "T") {
    e.kind = EventKind::kTimer;
    output_at = 4;
  } else if (f[2] == "K") {
    e.kind = EventKind::kTemperature;
    output_at = 6;
  } else if (f[2] == "P") {
    e.kind = EventKind::kPing;
    output_at = 5;
  } else {
    return std::nullopt;
  }
  // Everything up to the GSM action must be there; the phone id may be missing.
  if (f.size() < output_at + 3) return std::nullopt;

  // Leaves the target untouched when the field has no number. The indexes are not checked here;
  // the size test above covers those up to the GSM action.
  auto number_at = [&f](size_t index, int* out) {
    std::optional<int> value = LeadingInt(f[index]);
    if (value) *out = *value;
    return value.has_value();
  };
  bool read = true;
  switch (e.kind) {
    case EventKind::kInputLine:
      read = number_at(3, &e.input_line) && number_at(4, &e.transition);
      break;
    case EventKind::kTimer:
      read = number_at(3, &e.period);
      break;
    case EventKind::kTemperature:
      read = number_at(3, &e.sensor) && f[4].size() == 1 && number_at(5, &e.threshold);
      if (read) e.condition = f[4][0];
      break;
    case EventKind::kPing:
      e.ping_address = std::string(f[3]);
      read = number_at(4, &e.period);
      break;
  }
  int gsm_action = 0;
  // The GSM action is not stored by itself; it only decides below whether the phone counts.
  read = read && number_at(output_at, &e.output) && number_at(output_at + 1, &e.reaction) &&
         number_at(output_at + 2, &gsm_action);
  if (!read) return std::nullopt;
  int phone = 0;
  // An unreadable phone id does not reject the row; it means no SMS, as a missing one does.
  if (f.size() > output_at + 3 && !number_at(output_at + 3, &phone)) phone = 0;
  e.sms_phone = (gsm_action != 0 && phone != 0) ? phone : 0;
  return row;
}

std::string EventDefinitionText(int number, const EventDefinition& e) {
  std::string text = std::to_string(number) + ",SET";
  switch (e.kind) {
    case EventKind::kInputLine:
      text += ",L," + std::to_string(e.input_line) + "," + std::to_string(e.transition);
      break;
    case EventKind::kTimer:
      text += ",T," + std::to_string(e.period);
      break;
    case EventKind::kTemperature:
      text += ",K," + std::to_string(e.sensor) + "," + std::string(1, e.condition) + "," +
              std::to_string(e.threshold);
      break;
    case EventKind::kPing:
      text += ",P," + e.ping_address + "," + std::to_string(e.period);
      break;
  }
  text += "," + std::to_string(e.output) + "," + std::to_string(e.reaction);
  // The GSM action is rebuilt from the phone: phone 2 gives ",1,2", no phone gives ",0,0".
  text += e.sms_phone != 0 ? ",1," + std::to_string(e.sms_phone) : ",0,0";
  return text;
}

}  // namespace tavro
