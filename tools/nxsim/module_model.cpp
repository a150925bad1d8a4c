/*
 * Plays the module's side of the protocol: it keeps settings, relays, readings and a table of
 * numbered slots in memory and answers each command line with reply lines. HandleCommand serves
 * the module-wide commands itself, passes CAT lines to HandleTable, which sends SET on to
 * DefineSlot, and leaves the rest to HandleSetting. A command refused with an error reply changes
 * nothing. StatusReplies gives one round of status, and by doing so it also moves the connection
 * set-up and the analogue readings on.
 */
#include "nxsim/module_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tavro {

namespace {

constexpr std::string_view kCommandPrefix = "$NX,";
// UNKNOWN answers a command whose words are not recognised, VALUE one that is recognised but
// cannot be carried out as given: "$NX,CAT,1,FOO" gets the first, "$NX,CAT,1,SET,X" the second.
constexpr std::string_view kUnknownReply = "#ERR,UNKNOWN";
constexpr std::string_view kBadValueReply = "#ERR,VALUE";

// Rounds after a mode change until GSM, and then GPRS, report themselves connected.
constexpr int kGsmSetUpRounds = 3;
constexpr int kGprsSetUpRounds = 5;

// The value texts that the module keeps are short fixed fields in the real device.
constexpr std::size_t kMaxPhoneLength = 20;
constexpr std::size_t kMaxNameLength = 30;
constexpr std::size_t kMaxPasswordLength = 7;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whole text must be an integer: an optional minus and up to six digits, nothing else.
std::optional<int> ParseInteger(std::string_view text) {
  // The minus sign is not counted, so "-" alone has no digits and is refused. Six digits fit an
  // int, so overflow cannot arise below.
  std::size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
  if (digits == 0 || digits > 6) return std::nullopt;
  int value = 0;
  // from_chars stops at the first character it cannot use: "12a" yields 12 with end at the "a", so
  // only the comparison with the end of the text refuses it. It takes no plus sign, so "+5" fails
  // as well.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A number as a user typed it into a form: optional sign, digits, optional fraction.
// Exponents and other spellings that a script would also accept are refused here.
std::optional<double> ParseTypedNumber(std::string_view text) {
  if (text.size() > 12) return std::nullopt;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    // The sign is taken off by hand because from_chars does not accept a plus.
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool any_digit = false;
  bool seen_point = false;
  for (char c : text) {
    if (IsDigit(c)) {
      any_digit = true;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!any_digit) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    // from_chars refuses a leading or trailing point ("5." or ".5"); read them by hand.
    std::string padded = "0" + std::string(text) + "0";
    // The zeros leave the value alone only because the text holds a point here: ".5" becomes
    // "0.50" and "5." becomes "05.0". Plain digits such as "5" would turn into "050", but those
    // have already been parsed above.
    if (std::from_chars(padded.data(), padded.data() + padded.size(), value).ec != std::errc()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// Dotted decimal with the given count of numbers, each 0..255 and one to three digits.
bool IsDottedDecimal(std::string_view text, int numbers) {
  int seen = 0;
  while (true) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return IsDigit(c); })) {
      return false;
    }
    // At most three digits are left at this point, so stoi cannot throw. "256" is refused, while
    // leading zeros as in "001" pass.
    if (std::stoi(std::string(part)) > 255) return false;
    ++seen;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // Too few or too many numbers fail here; a point at the end has already failed above, as an
  // empty part.
  return seen == numbers;
}

// Names the module keeps (access point, host, password): visible ASCII without the field
// separator, so that they come back in a reply exactly as they went in.
bool IsPlainName(std::string_view text, std::size_t min_length, std::size_t max_length) {
  if (text.size() < min_length || text.size() > max_length) return false;
  // Bytes above 127 fail whether char is signed or not: as negative values they are below the
  // space, as positive ones they are not below 127.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c > ' ' && c < 127 && c != ','; });
}

bool IsPhoneNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxPhoneLength) return false;
  if (text.front() == '+') text.remove_prefix(1);
  return std::all_of(text.begin(), text.end(), IsDigit);
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    std::size_t comma = text.find(',');
    // Empty fields are kept, so the callers' field counts catch a stray comma: "1,0," gives three
    // fields. Empty text gives one empty field. The views point into the caller's text and live no
    // longer than it does.
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return fields;
}

bool InRange(std::optional<int> value, int low, int high) {
  // False for a missing value, so a caller may dereference the optional once this has returned
  // true.
  return value && *value >= low && *value <= high;
}

ModuleModel::CommandOutcome Reply(std::string_view line) {
  return {{std::string(line)}, false};
}

}  // namespace

ModuleModel::ModuleModel(ModuleTime start_time, std::uint32_t seed)
    : clock_(start_time), random_(seed) {
  // Has to come before the next assignment, since it sets the round count to 0.
  RestoreDefaults();
  rounds_since_mode_change_ = kGprsSetUpRounds;  // already registered when it powers up
}

// Used at power-up and for the DEFAULT command. The clock and the error, circuit and unregistered
// faults stay as they are, but the sensor readings are written anew, which undoes a sensor fault.
void ModuleModel::RestoreDefaults() {
  settings_ = Settings{};
  relay_ = {0, 0};
  stats_ = {3, 12, 5, 2};
  rounds_since_mode_change_ = 0;

  // Analogue input near 12.8 V; sensors 1 and 2 near 23.5 and 22 degrees; no sensor 3.
  adc_ = {520, 8, 520};
  // Drift keeps the first sensor within 6 of its centre, so between 456 and 468. A spread of 0
  // marks a sensor that is not there and holds its reading at 0.
  sensor_ = {Reading{462, 6, 462}, Reading{478, 6, 478}, Reading{0, 0, 0}};

  slots_ = {};
  auto define = [this](int number, std::string definition, std::int16_t counter) {
    slots_[number - 1] = Slot{true, 1, std::move(definition), counter};
  };
  define(1, "L,1,1,201,5,1,1", 4);
  define(2, "T,600,202,2,0,0", 17);
  define(3, "K,1,>,30,202,1,1,1", 0);
  // Two counts share one number, the answered pings in the high byte: 12 * 256 + 1 = 3073, which
  // is what the counter reply shows for slot 5.
  define(5, "P,192.168.0.1,5,201,3,0,0", (12 << 8) | 1);  // 12 answered pings, 1 lost
}

void ModuleModel::AdvanceClock(std::chrono::milliseconds elapsed) {
  if (elapsed.count() > 0) clock_ += elapsed;
}

std::vector<std::string> ModuleModel::StatusReplies() {
  // Counted before the replies are built, so after INIT,2 the third round is the first to show GSM
  // connected and the fifth the first to show GPRS. The count stops at the larger limit and so
  // cannot overflow.
  if (rounds_since_mode_change_ < kGprsSetUpRounds) ++rounds_since_mode_change_;
  return {ClockReply(), AnalogueReply(), RelayReply(), StateReply(), CounterStatsReply()};
}

std::string ModuleModel::ClockReply() const {
  auto day = std::chrono::floor<std::chrono::days>(clock_);
  std::chrono::year_month_day date(day);
  // What is left after taking off the whole day is the time of day, cut to full seconds.
  std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(clock_ - day));
  char text[48];
  // Month comes before day and there is no year: 9 May at 14:03:07 gives "#T,1 05.09 14:03:07"
  // once SetClock has accepted a time.
  std::snprintf(text, sizeof text, "#T,%d %02u.%02u %02d:%02d:%02d", clock_set_ ? 1 : 0,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

void ModuleModel::Drift(Reading& reading) {
  // Returns before a random number is drawn, so a sensor that drops out also changes which draws
  // the later readings get from the same seed.
  if (reading.spread == 0) return;
  static constexpr int kSteps[] = {-1, 0, 0, 1};
  // Two of the four steps are 0, so a reading rests about half the time and otherwise moves up or
  // down with equal chance. At the edge it stays: 468 + 1 is clamped back to 468.
  int step = kSteps[random_() % 4];
  reading.value = std::clamp(reading.value + step, reading.centre - reading.spread,
                             reading.centre + reading.spread);
}

std::string ModuleModel::AnalogueReply() {
  Drift(adc_);
  for (Reading& sensor : sensor_) Drift(sensor);
  return "#A," + std::to_string(adc_.value) + "," + std::to_string(sensor_[0].value) + "," +
         std::to_string(sensor_[1].value) + "," + std::to_string(sensor_[2].value);
}

std::string ModuleModel::RelayReply() const {
  std::string reply = "#B,";
  // Each state becomes one character, which works only for values from 0 to 9. Relay 1 on and
  // relay 2 off start the reply with "#B,10,".
  for (int r : relay_) reply += static_cast<char>('0' + r);
  reply += ',';
  for (int i : input_) reply += static_cast<char>('0' + i);
  reply += ',';
  for (int c : circuit_) reply += static_cast<char>('0' + c);
  return reply;
}

std::string ModuleModel::StateReply() {
  bool gsm_on = settings_.init_mode >= 1;
  bool gprs_on = settings_.init_mode == 2;
  // 0 means switched off, 1 still setting up, 2 connected. Mode 1 turns on GSM alone, mode 2 GSM
  // and GPRS.
  int gsm_status = !gsm_on ? 0 : (rounds_since_mode_change_ < kGsmSetUpRounds ? 1 : 2);
  // The fault overrides the round count, so a service that is switched on stays at 1 however many
  // rounds pass; one that is off still shows 0.
  if (unregistered_ && gsm_on) gsm_status = 1;
  int gprs_status = !gprs_on ? 0 : (rounds_since_mode_change_ < kGprsSetUpRounds ? 1 : 2);
  if (unregistered_ && gprs_on) gprs_status = 1;
  char text[32];
  std::snprintf(text, sizeof text, "#I,%d,%d,%d,%d,%d,%d", gsm_on ? 1 : 0, gprs_on ? 1 : 0,
                error_code_, gsm_status, gprs_status, settings_.htcl_period);
  return text;
}

std::string ModuleModel::CounterStatsReply() const {
  return "#S," + std::to_string(stats_[0]) + "," + std::to_string(stats_[1]) + "," +
         std::to_string(stats_[2]) + "," + std::to_string(stats_[3]);
}

// Takes "unregistered" or a kind with a number, such as "sensor:2", and returns false for anything
// else. No value given here lifts an error, circuit or unregistered fault again: an error code of
// 0, for one, is out of range.
bool ModuleModel::ApplyFault(std::string_view what) {
  if (what == "unregistered") {
    unregistered_ = true;
    return true;
  }
  const std::size_t colon = what.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = what.substr(0, colon);
  const std::optional<int> n = ParseInteger(what.substr(colon + 1));
  if (kind == "error" && InRange(n, 1, 9)) {
    error_code_ = *n;
  } else if (kind == "circuit" && InRange(n, 1, 3)) {
    circuit_[*n - 1] = 0;
  } else if (kind == "sensor" && InRange(n, 1, 3)) {
    sensor_[*n - 1] = Reading{0, 0, 0};
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> ModuleModel::ParameterReplies() const {
  // The phones and the access point name come last: the program shows the settings only
  // once those have arrived.
  return {
      "#VER,1,2.10," + serial_number_, "#IP," + settings_.ip_address,
      "#MAC," + settings_.mac_address, "#MSK," + settings_.net_mask,
      "#GTW," + settings_.gateway,     "#PAS," + settings_.gsm_password,
      "#PIN," + settings_.sim_pin,     "#HOST," + settings_.htcl_host,
      "#PHN,1," + settings_.phone[0],  "#PHN,2," + settings_.phone[1],
      "#PHN,3," + settings_.phone[2],  "#ANP," + settings_.apn,
  };
}

std::string ModuleModel::TableRow(int number) const {
  const Slot& slot = slots_[number - 1];
  return "#CAT," + std::to_string(number) + "," + std::to_string(slot.enabled) + "," +
         slot.definition;
}

// Slots without a definition are left out, so a deleted row shows only by its absence from this
// list.
std::vector<std::string> ModuleModel::TableReplies() const {
  std::vector<std::string> replies = {"#CUDIR"};
  for (int number = 1; number <= kSlotCount; ++number) {
    if (slots_[number - 1].defined) replies.push_back(TableRow(number));
  }
  return replies;
}

std::vector<std::string> ModuleModel::CounterReplies() const {
  std::vector<std::string> replies;
  // One line carries five counters: group 0 holds slots 1 to 5, group 1 slots 6 to 10. kSlotCount
  // has to be a multiple of 5, or the last slots would never be reported.
  for (int group = 0; group < kSlotCount / 5; ++group) {
    std::string reply = "#CAC," + std::to_string(group);
    for (int k = 0; k < 5; ++k) reply += "," + std::to_string(slots_[group * 5 + k].counter);
    replies.push_back(std::move(reply));
  }
  return replies;
}

ModuleModel::CommandOutcome ModuleModel::HandleCommand(std::string_view line) {
  // A bare line end gets no reply at all, not even an error.
  if (line.empty()) return {};
  if (!line.starts_with(kCommandPrefix)) return Reply(kUnknownReply);
  std::string_view rest = line.substr(kCommandPrefix.size());

  if (rest == "PAR") return {ParameterReplies(), false};
  if (rest == "RST") {
    // A restart releases the relays; settings, table and clock survive it.
    relay_ = {0, 0};
    return {{}, true};
  }
  if (rest == "DEFAULT") {
    RestoreDefaults();
    // Like RST, this sets the outcome's second value, which stays false for the other commands.
    return {{}, true};
  }
  if (rest.starts_with("REL,")) {
    std::vector<std::string_view> fields = SplitFields(rest.substr(4));
    if (fields.size() != 2) return Reply(kBadValueReply);
    std::optional<int> relay = ParseInteger(fields[0]);
    std::optional<int> state = ParseInteger(fields[1]);
    if (!InRange(relay, 1, 2) || !InRange(state, 0, 1)) return Reply(kBadValueReply);
    relay_[*relay - 1] = *state;
    return Reply(RelayReply());
  }
  if (rest.starts_with("CLK,")) {
    if (!SetClock(rest.substr(4))) return Reply(kBadValueReply);
    return Reply(ClockReply());
  }
  if (rest == "CAC,GET") return {CounterReplies(), false};
  constexpr std::string_view kFault = "SIM,FAULT,";
  if (rest.starts_with(kFault)) {
    // A fault that was taken is not confirmed; it shows only in the status replies that follow.
    return ApplyFault(rest.substr(kFault.size())) ? CommandOutcome{} : Reply(kBadValueReply);
  }
  if (rest.starts_with("CAT,")) return HandleTable(rest.substr(4));
  return HandleSetting(rest);
}

ModuleModel::CommandOutcome ModuleModel::HandleSetting(std::string_view text) {
  // Cuts the prefix off only when it matches, so a failed try leaves the text whole for the next
  // one, and inside a branch text holds just the value.
  auto take = [&text](std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
  };
  bool accepted = false;

  if (take("INIT,")) {
    std::optional<int> mode = ParseInteger(text);
    if ((accepted = InRange(mode, 0, 2))) {
      settings_.init_mode = *mode;
      // The connection is set up afresh even when the mode is the one already in use.
      rounds_since_mode_change_ = 0;
    }
  } else if (take("PIN,SET,")) {
    if ((accepted = text.size() == 4 && std::all_of(text.begin(), text.end(), IsDigit))) {
      settings_.sim_pin = text;
    }
  } else if (take("PHN,")) {
    std::optional<int> index = text.size() >= 1 ? ParseInteger(text.substr(0, 1)) : std::nullopt;
    // The index is tested first because substr(1) would throw on empty text. Only one character is
    // read as the index, so "12,SET," fails at its second digit.
    if (!InRange(index, 1, 3) || !text.substr(1).starts_with(",SET,")) return Reply(kUnknownReply);
    // Six characters: the index digit and ",SET,".
    text.remove_prefix(6);
    if (text == "Z") {
      settings_.phone[*index - 1].clear();
      accepted = true;
    } else if ((accepted = IsPhoneNumber(text))) {
      settings_.phone[*index - 1] = text;
    }
  } else if (take("GPRS,SET,")) {
    if ((accepted = IsPlainName(text, 1, kMaxNameLength))) settings_.apn = text;
  } else if (take("HTCL,PER,SET,")) {
    std::optional<int> period = ParseInteger(text);
    if ((accepted = InRange(period, 0, 4))) settings_.htcl_period = *period;
  } else if (take("HTCL,SET,")) {
    if ((accepted = IsPlainName(text, 1, kMaxNameLength))) settings_.htcl_host = text;
  } else if (take("PAS,SET,")) {
    // The minimum of 0 lets an empty value clear the password, whereas the names above need at
    // least one character.
    if ((accepted = IsPlainName(text, 0, kMaxPasswordLength))) settings_.gsm_password = text;
  } else if (take("IP,SET,")) {
    if ((accepted = IsDottedDecimal(text, 4))) settings_.ip_address = text;
  } else if (take("MAC,SET,")) {
    if ((accepted = IsDottedDecimal(text, 6))) settings_.mac_address = text;
  } else if (take("MSK,SET,")) {
    if ((accepted = IsDottedDecimal(text, 4))) settings_.net_mask = text;
  } else if (take("GTW,SET,")) {
    if ((accepted = IsDottedDecimal(text, 4))) settings_.gateway = text;
  } else {
    return Reply(kUnknownReply);
  }
  // A settings line is confirmed only by the next parameter replies, as on the device.
  return accepted ? CommandOutcome{} : Reply(kBadValueReply);
}

ModuleModel::CommandOutcome ModuleModel::HandleTable(std::string_view rest) {
  if (rest == "GET") return {TableReplies(), false};
  if (rest == "ON" || rest == "OFF") {
    int enabled = rest == "ON" ? 1 : 0;
    CommandOutcome outcome;
    // Only defined slots are switched and reported, so an empty table gives no reply lines.
    for (int number = 1; number <= kSlotCount; ++number) {
      Slot& slot = slots_[number - 1];
      if (!slot.defined) continue;
      slot.enabled = enabled;
      outcome.replies.push_back(TableRow(number));
    }
    return outcome;
  }

  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return Reply(kUnknownReply);
  std::optional<int> number = ParseInteger(rest.substr(0, comma));
  if (!InRange(number, 1, kSlotCount)) return Reply(kBadValueReply);
  std::string_view action = rest.substr(comma + 1);
  Slot& slot = slots_[*number - 1];

  if (action == "ON" || action == "OFF") {
    // An empty slot has nothing to switch. SET is the only action that defines one.
    if (!slot.defined) return Reply(kBadValueReply);
    slot.enabled = action == "ON" ? 1 : 0;
    return Reply(TableRow(*number));
  }
  if (action == "DEL") {
    slot = Slot{};
    // A row cannot be reported as gone, so the whole table is reported afresh.
    CommandOutcome outcome{TableReplies(), false};
    // Clearing the slot also dropped its counter, so the counters are sent again after the table.
    std::vector<std::string> counters = CounterReplies();
    outcome.replies.insert(outcome.replies.end(), counters.begin(), counters.end());
    return outcome;
  }
  if (action.starts_with("SET,")) return DefineSlot(*number, action.substr(4));
  return Reply(kUnknownReply);
}

// Builds the stored definition from the parsed values instead of copying the text, so
// "T,0600.7,202,2,0,0" is kept as "T,600,202,2,0,0". The slot is written only after every field
// has passed, so a bad line leaves the old row in place.
ModuleModel::CommandOutcome ModuleModel::DefineSlot(int number, std::string_view text) {
  std::vector<std::string_view> f = SplitFields(text);
  if (f.empty() || f[0].size() != 1) return Reply(kBadValueReply);
  char kind = f[0][0];

  // The fields every kind ends with: output, reaction, GSM action, phone.
  auto reaction_fields = [&f](std::size_t first, std::string& out) {
    // These indexes are not checked here, so each kind has to test its exact field count before
    // the call. With 7 fields, for example, first is 3 and the phone is field 6.
    std::optional<int> output = ParseInteger(f[first]);
    std::optional<int> reaction = ParseInteger(f[first + 1]);
    std::optional<int> gsm = ParseInteger(f[first + 2]);
    std::optional<int> phone = ParseInteger(f[first + 3]);
    if (!InRange(output, 1, 202) || !InRange(reaction, 0, 5) || !InRange(gsm, 0, 1) ||
        !InRange(phone, 0, 3)) {
      return false;
    }
    // The GSM action and the phone only make sense together: "1,0" and "0,2" are both stored as
    // "0,0".
    if (*gsm == 0 || *phone == 0) gsm = phone = 0;
    out += "," + std::to_string(*output) + "," + std::to_string(*reaction) + "," +
           std::to_string(*gsm) + "," + std::to_string(*phone);
    return true;
  };

  std::string definition(1, kind);
  bool valid = false;
  switch (kind) {
    case 'L': {
      if (f.size() != 7) break;
      std::optional<int> line = ParseInteger(f[1]);
      std::optional<int> transition = ParseInteger(f[2]);
      if (!InRange(line, 1, 5) || !InRange(transition, 0, 2)) break;
      definition += "," + std::to_string(*line) + "," + std::to_string(*transition);
      valid = reaction_fields(3, definition);
      break;
    }
    case 'T': {
      if (f.size() != 6) break;
      std::optional<double> period = ParseTypedNumber(f[1]);
      // The range is tested before the fraction is cut: 0.9 is refused, 1.9 becomes 1, and 15000.5
      // is refused too.
      if (!period || *period < 1 || *period > 15000) break;
      definition += "," + std::to_string(static_cast<int>(*period));
      valid = reaction_fields(2, definition);
      break;
    }
    case 'K': {
      if (f.size() != 8) break;
      std::optional<int> sensor = ParseInteger(f[1]);
      // The cast below cuts towards zero, so 29.9 is stored as 29 and -5.7 as -5.
      std::optional<double> threshold = ParseTypedNumber(f[3]);
      if (!InRange(sensor, 1, 3) || (f[2] != ">" && f[2] != "<") || !threshold ||
          *threshold < -100 || *threshold > 150) {
        break;
      }
      // The module compares whole degrees; a fraction typed in the form is dropped.
      definition += "," + std::to_string(*sensor) + "," + std::string(f[2]) + "," +
                    std::to_string(static_cast<int>(*threshold));
      valid = reaction_fields(4, definition);
      break;
    }
    case 'P': {
      if (f.size() != 7) break;
      std::optional<double> period = ParseTypedNumber(f[2]);
      // The address has passed the dotted decimal check and is stored as typed, leading zeros
      // included, unlike the numbers around it.
      if (!IsDottedDecimal(f[1], 4) || !period || *period < 1 || *period > 600) break;
      definition += "," + std::string(f[1]) + "," + std::to_string(static_cast<int>(*period));
      valid = reaction_fields(3, definition);
      break;
    }
    default:
      break;
  }
  if (!valid) return Reply(kBadValueReply);
  // A redefined slot starts enabled and with its counter at 0, even if the old row was switched
  // off.
  slots_[number - 1] = Slot{true, 1, std::move(definition), 0};
  return Reply(TableRow(number));
}

bool ModuleModel::SetClock(std::string_view text) {
  // yy/mm/dd,hh:mm:ss with an optional zone such as +00; the zone is taken as is, since
  // the module keeps local time only.
  if (text.size() == 20) {
    if ((text[17] != '+' && text[17] != '-') || !IsDigit(text[18]) || !IsDigit(text[19])) {
      return false;
    }
  } else if (text.size() != 17) {
    return false;
  }
  static constexpr char kShape[] = "dd/dd/dd,dd:dd:dd";
  for (std::size_t i = 0; i < 17; ++i) {
    // A "d" stands for any digit and every other character for itself. The length test above keeps
    // these 17 indexes inside the text.
    if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i]) return false;
  }
  // Relies on the shape check: both characters are known to be digits.
  auto two = [&text](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  std::chrono::year_month_day date{std::chrono::year(2000 + two(0)),
                                   std::chrono::month(static_cast<unsigned>(two(3))),
                                   std::chrono::day(static_cast<unsigned>(two(6)))};
  int hours = two(9), minutes = two(12), seconds = two(15);
  // date.ok() refuses days that do not exist, such as 23/02/29. The clock is changed only after
  // this, so a refused command leaves the old time running.
  if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) return false;
  clock_ = std::chrono::sys_days(date) + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
           std::chrono::seconds(seconds);
  clock_set_ = true;
  return true;
}

}  // namespace tavro
