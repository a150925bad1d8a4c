#include "link/reply_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "link/leading_number.h"
#include "link/module_replies.h"

namespace tavro {

namespace {

// One complete reply: its bytes up to the first NUL. Positions past the end read as 0, the way
// a short line reads in a zero-filled line buffer, so fixed-position formats need no length
// checks of their own and nothing is ever read beyond the text.
struct Line {
  const char* text;
  size_t size;

  unsigned char At(size_t position) const {
    return position < size ? static_cast<unsigned char>(text[position]) : 0;
  }

  bool BeginsWith(std::string_view key) const {
    return size >= key.size() && std::memcmp(text, key.data(), key.size()) == 0;
  }

  // First occurrence of `c` in [from, to), or `to` (cut to the line) when there is none.
  size_t Find(char c, size_t from, size_t to) const {
    to = std::min(to, size);
    for (size_t i = from; i < to; ++i) {
      if (text[i] == c) return i;
    }
    return to;
  }

  // A reply's value runs up to its first CR; a text without one runs to its end.
  size_t ValueEnd(size_t from) const { return Find('\r', from, size); }
};

// Clears the field and copies [from, to) of the line into it, cut to the field so that the NUL
// always fits: the module's texts carry no length limit of their own.
template <size_t N>
void SetText(char (&field)[N], const Line& line, size_t from, size_t to) {
  from = std::min(from, line.size);
  to = std::clamp(to, from, line.size);
  std::memset(field, 0, N);
  std::memcpy(field, line.text + from, std::min(to - from, N - 1));
}

template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
  static_assert(N > 1);
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Number fields are converted from a zero-filled 64-byte scratch; a longer field is cut to its
// first 63 characters, which is what gets converted.
constexpr size_t kScratchSize = 64;

void LoadScratch(char (&scratch)[kScratchSize], const Line& line, size_t from, size_t to) {
  from = std::min(from, line.size);
  to = std::clamp(to, from, line.size);
  std::memcpy(scratch, line.text + from, std::min(to - from, kScratchSize - 1));
}

double ToDouble(const Line& line, size_t from, size_t to) {
  char scratch[kScratchSize] = {};
  LoadScratch(scratch, line, from, to);
  return LeadingDouble(scratch);
}

// Saturating at the 32-bit limits, whatever the width of the C library's long.
int32_t ToInt32(const Line& line, size_t from, size_t to) {
  char scratch[kScratchSize] = {};
  LoadScratch(scratch, line, from, to);
  const int64_t value = LeadingInteger(scratch);
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Truncation toward zero made total: a raw reading can be any decimal text, and a double out of
// the target's range must not reach a plain cast. NaN gives 0; anything else saturates.
int32_t TruncateToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

uint32_t TruncateToUint32(double x) {
  if (std::isnan(x) || x < 0) return 0;
  if (x >= 4294967296.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(x);
}

// NTC thermistor (3000 ohm at 298 K, B = 3988) under a 3900 ohm resistor on a 2.5 V reference,
// read as 0..1023. Both ends of the scale give exactly -273, which the page shows as "n/a".
float Temperature(double raw) {
  const int32_t n = TruncateToInt32(raw);
  const double v = n / 1023.0 * 2.5;
  const double rest = 2.5 - v;
  // Full scale leaves no voltage across the resistor: the thermistor reads as infinite. Spelled
  // out so the result does not rest on a floating-point division by zero.
  const double r = rest == 0 ? std::numeric_limits<double>::infinity() : v * 3900 / rest / 3000;
  return static_cast<float>(3988 / (std::log(r) + 13.38255033557047) - 273);
}

float AdcVoltage(double raw) {
  const uint32_t n = TruncateToUint32(raw);
  return static_cast<float>(n * 2.5 / 1023 * 10.091);
}

// "#VER," c "," FFFF "," serial: the firmware is always the four bytes after the second comma.
void ApplyVersion(const Line& line, DeviceState& state) {
  if (line.At(6) != ',') return;
  SetText(state.firmware, line, 7, 11);
  if (line.At(11) == ',') SetText(state.serial_number, line, 12, line.ValueEnd(12));
}

// Digits and dots only, with exactly `dots` dots; anything else is stored as "n/a".
template <size_t N>
void ApplyDotted(const Line& line, size_t key_size, int dots, char (&field)[N]) {
  const size_t end = line.ValueEnd(key_size);
  const size_t tested_end = std::min(end, key_size + 250);
  bool valid = end > key_size;
  int found = 0;
  for (size_t i = key_size; valid && i < tested_end; ++i) {
    const unsigned char c = line.At(i);
    if (c == '.') {
      ++found;
    } else if (c < '0' || c > '9') {
      valid = false;
    }
  }
  if (valid && found == dots) {
    SetText(field, line, key_size, end);
  } else {
    SetText(field, "n/a");
  }
}

template <size_t N>
void ApplyValue(const Line& line, size_t key_size, char (&field)[N]) {
  SetText(field, line, key_size, line.ValueEnd(key_size));
}

// "#PHN," n "," number with n from 1 to 3.
void ApplyPhone(const Line& line, DeviceState& state) {
  const unsigned char n = line.At(5);
  if (n < '1' || n > '3' || line.At(6) != ',') return;
  SetText(state.phone[n - '1'], line, 7, line.ValueEnd(7));
  state.settings_changed = 1;
}

// "#T," token blank clock: the clock itself holds a blank, so it is everything after the first.
void ApplyTime(const Line& line, DeviceState& state) {
  const size_t end = line.ValueEnd(3);
  const size_t blank = line.Find(' ', 3, end);
  SetText(state.time_text, "");
  if (blank == end) return;
  SetText(state.time_text, line, blank + 1, end);
  state.alive = 1;
  state.reported |= DeviceState::kReportedTime;
}

// "#A," adc "," t1 "," t2 "," t3: all four or nothing.
void ApplyAnalogue(const Line& line, DeviceState& state) {
  const size_t end = line.ValueEnd(3);
  size_t first[4] = {3};
  size_t last[4] = {};
  for (size_t k = 0; k < 3; ++k) {
    last[k] = line.Find(',', first[k], end);
    if (last[k] == end) return;
    first[k + 1] = last[k] + 1;
  }
  last[3] = end;
  double raw[4];
  for (size_t k = 0; k < 4; ++k) raw[k] = ToDouble(line, first[k], last[k]);
  state.adc_voltage = AdcVoltage(raw[0]);
  for (size_t k = 0; k < 3; ++k) state.temperature[k] = Temperature(raw[k + 1]);
  state.reported |= DeviceState::kReportedAnalogue;
}

// One-digit states of one group; a digit other than 0 or 1 voids the whole group.
template <size_t N>
bool SetStates(uint8_t (&group)[N], const Line& line, size_t from) {
  bool valid = true;
  for (size_t i = 0; i < N; ++i) {
    group[i] = static_cast<uint8_t>(line.At(from + i) - '0');
    valid = valid && group[i] <= 1;
  }
  if (!valid) std::memset(group, 0, N);
  return valid;
}

// "#B," r1 r2 "," i1 i2 "," c1 c2 c3: a group that is not reached keeps its values.
void ApplyStates(const Line& line, DeviceState& state) {
  // The reply counts as reported even when a group is void: the page then shows its zeros.
  state.reported |= DeviceState::kReportedStates;
  if (!SetStates(state.relay, line, 3) || line.At(5) != ',') return;
  if (!SetStates(state.input, line, 6) || line.At(8) != ',') return;
  SetStates(state.circuit, line, 9);
}

// "#I," a "," b "," e "," c "," d "," f: single characters taken as they come, unchecked.
void ApplyGsm(const Line& line, DeviceState& state) {
  state.alive = 1;
  state.reported |= DeviceState::kReportedGsm;
  uint8_t* const fields[] = {&state.gsm_enabled, &state.gprs_enabled, &state.error_code,
                             &state.gsm_status,  &state.gprs_status,  &state.htcl_period};
  for (size_t k = 0; k < 6; ++k) {
    const size_t position = 3 + 2 * k;
    if (k > 0 && line.At(position - 1) != ',') return;
    *fields[k] = static_cast<uint8_t>(line.At(position) - '0');
  }
}

// "#S," s1 "," s2 "," s3 "," s4: each count is stored as soon as its comma is found; only a
// complete reply counts as a sign of life.
void ApplyStatistics(const Line& line, DeviceState& state) {
  int32_t* const fields[] = {&state.calls_received, &state.htcl_connections, &state.sms_received,
                             &state.sms_sent};
  const size_t end = line.ValueEnd(3);
  size_t from = 3;
  for (size_t k = 0; k < 4; ++k) {
    const size_t to = k < 3 ? line.Find(',', from, end) : end;
    if (to == end && k < 3) return;
    *fields[k] = ToInt32(line, from, to);
    from = to + 1;
  }
  state.alive = 1;
  state.reported |= DeviceState::kReportedStatistics;
}

// "#CAT," k "," fields, kept whole with its CR LF for the page to read. A row too long for the
// slot is dropped rather than cut: a cut row would lose its line end.
void ApplyTableRow(const Line& line, DeviceState& state) {
  const size_t comma = line.Find(',', 5, line.size);
  if (comma == line.size) return;
  const auto row = static_cast<uint8_t>(ToInt32(line, 5, comma));  // kept modulo 256
  if (row < 1 || row > 20) return;
  EventSlot& slot = state.event_slot[row - 1];
  if (line.size - 5 >= sizeof slot.row_text) return;
  SetText(slot.row_text, line, 5, line.size);
  slot.row_changed = 1;
}

// A "#CAC," value: at most six characters, an optional leading '-' and digits, ending before a
// comma or CR; accumulated in 16 bits, wrapping. A seventh character is left unread, so the
// caller finds no comma there and stops after storing the six-character value.
bool ReadCounter(const Line& line, size_t& position, int16_t& value) {
  uint16_t magnitude = 0;
  bool negative = false;
  size_t read = 0;
  while (read < 6) {
    const unsigned char c = line.At(position + read);
    if (read == 0 && c == '-') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      magnitude = static_cast<uint16_t>(magnitude * 10 + (c - '0'));
    } else {
      return false;
    }
    ++read;
    const unsigned char next = line.At(position + read);
    if (next == ',' || next == '\r') break;
  }
  position += read;
  value = static_cast<int16_t>(negative ? static_cast<uint16_t>(0u - magnitude) : magnitude);
  return true;
}

// "#CAC," g "," x1 .. x5: counters of rows 5g+1 to 5g+5, as far as the values read.
void ApplyCounters(const Line& line, DeviceState& state) {
  const unsigned char group = line.At(5);
  if (group < '0' || group > '3') return;
  size_t position = 6;
  for (size_t k = 0; k < 5; ++k) {
    if (line.At(position) != ',') return;
    ++position;
    int16_t value = 0;
    if (!ReadCounter(line, position, value)) return;
    EventSlot& slot = state.event_slot[5 * (group - '0') + k];
    slot.counter = value;
    slot.counter_changed = 1;
  }
}

struct ReplyKey {
  std::string_view key;
  void (*apply)(const Line& line, DeviceState& state);
};

// Tested in this order; the first key that begins the line takes it.
constexpr ReplyKey kReplyKeys[] = {
    {module_reply::kVersion, ApplyVersion},
    {module_reply::kIp, [](const Line& l, DeviceState& s) { ApplyDotted(l, 4, 3, s.ip_address); }},
    {module_reply::kMac,
     [](const Line& l, DeviceState& s) { ApplyDotted(l, 5, 5, s.mac_address); }},
    {module_reply::kMask, [](const Line& l, DeviceState& s) { ApplyDotted(l, 5, 3, s.net_mask); }},
    {module_reply::kGateway,
     [](const Line& l, DeviceState& s) { ApplyDotted(l, 5, 3, s.gateway); }},
    {module_reply::kPassword,
     [](const Line& l, DeviceState& s) { ApplyValue(l, 5, s.gsm_password); }},
    {module_reply::kPin, [](const Line& l, DeviceState& s) { ApplyValue(l, 5, s.sim_pin); }},
    {module_reply::kPhone, ApplyPhone},
    {module_reply::kApn,
     [](const Line& l, DeviceState& s) {
       ApplyValue(l, 5, s.apn);
       s.settings_changed = 1;
     }},
    {module_reply::kHtclHost, [](const Line& l, DeviceState& s) { ApplyValue(l, 6, s.htcl_host); }},
    {module_reply::kTime, ApplyTime},
    {module_reply::kAnalogue, ApplyAnalogue},
    {module_reply::kStates, ApplyStates},
    {module_reply::kGsm, ApplyGsm},
    {module_reply::kStatistics, ApplyStatistics},
    {module_reply::kTableReset,
     [](const Line&, DeviceState& s) {
       s.ClearEventTable();
       s.table_reset = 1;
     }},
    {module_reply::kTableRow, ApplyTableRow},
    {module_reply::kCounters, ApplyCounters},
};

bool Apply(const Line& line, DeviceState& state) {
  for (const ReplyKey& reply : kReplyKeys) {
    if (line.BeginsWith(reply.key)) {
      reply.apply(line, state);
      return reply.key == module_reply::kTableReset;
    }
  }
  return false;
}

}  // namespace

bool ReplyParser::ApplyReply(const char* line, DeviceState& state) {
  return Apply(Line{line, std::strlen(line)}, state);
}

bool ReplyParser::Feed(const char* data, size_t size, DeviceState& state, LineSink* sink,
                       const char* masked) {
  if (masked == nullptr) masked = data;
  bool table_reset = false;
  for (size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    // A line that never ends must not stall the stream: drop what has piled up and go on.
    if (position_ == kLineSize - 1) {
      if (sink != nullptr) sink->OnDropped(position_);
      position_ = 0;
    }
    if (sink != nullptr) masked_line_[position_] = masked[i];
    line_[position_++] = static_cast<char>(b);
    if (b == '\n' && previous_ == '\r') {
      line_[position_] = '\0';
      // Nothing reads past the line's end (Line bounds every read), so bytes left over from a
      // dropped line need no clearing.
      table_reset |= Apply(Line{line_, strnlen(line_, position_)}, state);
      if (sink != nullptr) sink->OnLine(masked_line_, position_, state);
      position_ = 0;
    }
    previous_ = b;
  }
  return table_reset;
}

void ReplyParser::Reset() {
  std::memset(line_, 0, sizeof line_);
  position_ = 0;
  previous_ = 0;
}

}  // namespace tavro
