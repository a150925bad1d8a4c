/*
 * Turns a ModuleConfig into a list of problems, each naming its field and saying what is wrong
 * there. CheckConfig walks the configuration in a fixed order and hands its values to one Checker,
 * whose methods append to a shared list, so the problems come out in the order of the calls. Text
 * tests run in layers: ModuleText tests what a module line can carry, NameCharacters adds the
 * narrower name grammar and Name the length, each after the layer before it has passed. A bad
 * field does not stop the walk, and Take ends it by moving the list out.
 */
#include "config/config_checks.h"

#include <cstdio>

#include "config/config_vocabulary.h"
#include "link/cp1251.h"
#include "link/module_command_line.h"

namespace tavro {

namespace {

// The messages further down spell these limits out as literal text ("4 to 30", "at most 7"), so a
// changed constant needs its message changed too.
constexpr size_t kMinNameLength = 4;
constexpr size_t kMaxNameLength = 30;
// Counts the whole text, so a number with a leading "+" has room for 19 digits.
constexpr size_t kMaxPhoneLength = 20;
constexpr size_t kPinLength = 4;
// The module's password field holds seven characters.
constexpr size_t kMaxPasswordLength = 7;

// Both ends are allowed values: InRange accepts 1 and 15000 for a timer.
struct Range {
  int low;
  int high;
};
constexpr Range kTimerSeconds{1, 15000};
constexpr Range kPingMinutes{1, 600};
constexpr Range kThreshold{-100, 150};
constexpr int kShortestPulseTimer = 5;

// The UTF-8 characters of a text (valid UTF-8 assumed; a stray byte counts as one).
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is 0xE,
    // so three; other leads from 0x80 up take four. When the text ends inside a character, substr
    // returns the shorter rest and the loop ends.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

std::string CodePointText(const std::string& character) {
  unsigned long code = static_cast<unsigned char>(character[0]);
  if (character.size() > 1) {
    // Strips the length bits from the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four. Each later byte then adds six bits. For C3 A9, 0xC3 gives 3, and 3 << 6 |
    // 0x29 is 0xE9, shown as "U+00E9".
    code &= 0x3F >> (character.size() - 1);
    for (size_t i = 1; i < character.size(); ++i) {
      code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "U+%04lX", code);
  return text;
}

class Checker {
 public:
  void Add(std::string field, std::string message) {
    problems_.push_back({std::move(field), std::move(message)});
  }

  // A free text that goes to the module as the value of one line: characters windows-1251
  // holds, no line end or other control character, no ";" (it ends a settings entry).
  // Returns false after adding the first problem found.
  // A secret's characters are never quoted back.
  bool ModuleText(const std::string& field, const std::string& text, bool secret = false) {
    // Once the whole text converts, a byte scan is enough: the bytes of a multi-byte UTF-8
    // character are all 0x80 or above, so none of them can be mistaken for ";".
    if (Utf8ToCp1251Exact(text)) {
      for (char c : text) {
        if (IsControlCharacter(c)) {
          Add(field,
              "holds a control character (such as a line end), which no module line can carry");
          return false;
        }
        if (c == ';') {
          Add(field, "holds the character \";\", which is not allowed");
          return false;
        }
      }
      return true;
    }
    // The whole text failed, so its characters are tried one at a time to name the first that does
    // not convert. If each converts alone, the fault lies in the encoding and the general message
    // below is used.
    for (const std::string& character : Characters(text)) {
      if (!Utf8ToCp1251Exact(character)) {
        std::string which =
            secret ? "a character" : "\"" + character + "\" (" + CodePointText(character) + ")";
        Add(field,
            "holds " + which + ", which the module's character set (windows-1251) cannot hold");
        return false;
      }
    }
    Add(field, "is not valid text");
    return false;
  }

  // A name the module stores: a module text of the characters its grammar keeps in a name.
  // Returns false after adding the first problem found.
  bool NameCharacters(const std::string& field, const std::string& text, bool secret = false) {
    if (!ModuleText(field, text, secret)) return false;
    for (const std::string& character : Characters(text)) {
      // The size test turns down multi-byte characters before the grammar is asked. A Cyrillic
      // letter therefore passes ModuleText, since windows-1251 holds it, but is refused here.
      if (character.size() == 1 && IsModuleNameCharacter(character[0])) continue;
      std::string which = character == " "   ? "a blank"
                          : character == "," ? "the character \",\""
                          : secret           ? "a character"
                                   : "\"" + character + "\" (" + CodePointText(character) + ")";
      Add(field, "holds " + which +
                     ", which the module does not keep in a name (Latin letters, digits and "
                     "signs only, no blank or \",\")");
      return false;
    }
    return true;
  }

  void Name(const std::string& field, const std::string& text) {
    // Stopping here keeps it to one problem per name: the length is judged once the characters are
    // in order.
    if (!NameCharacters(field, text)) return;
    size_t length = Characters(text).size();
    if (length < kMinNameLength || length > kMaxNameLength) {
      Add(field, "must be 4 to 30 characters long (is " + std::to_string(length) + ")");
    }
  }

  // `dots` is one less than the number of groups: 3 for an IP address, 5 for a MAC address, which
  // is thus written as six decimal numbers.
  void Address(const std::string& field, const std::string& text, int dots) {
    if (IsDottedAddress(text, dots)) return;
    Add(field,
        "\"" + text + "\" is not " + std::to_string(dots + 1) + " dotted numbers from 0 to 255");
  }

  void InRange(const std::string& field, int value, Range range, const char* unit = "") {
    if (value >= range.low && value <= range.high) return;
    Add(field, "must be from " + std::to_string(range.low) + " to " + std::to_string(range.high) +
                   unit + " (is " + std::to_string(value) + ")");
  }

  void Slot(int number, const EventSlotConfig& slot) {
    // A free slot is not looked at, so leftover values in its event cause no problems.
    if (!slot.defined) return;
    const EventDefinition& e = slot.event;
    auto field = [number](const char* key) { return SlotField(number, key); };
    switch (e.kind) {
      case EventKind::kInputLine:
        if (!InputLineName(e.input_line)) {
          Add(field("line"),
              "must be one of " + InputLineNames() + " (is " + std::to_string(e.input_line) + ")");
        }
        if (!TransitionName(e.transition)) {
          Add(field("transition"),
              "must be one of " + TransitionNames() + " (is " + std::to_string(e.transition) + ")");
        }
        break;
      case EventKind::kTimer:
        InRange(field("period_seconds"), e.period, kTimerSeconds, " s");
        // The lower bound keeps a period from being reported twice. With a pulse reaction, 3 s
        // gets this message alone, while 0 s has already failed InRange and is skipped here.
        if (IsPulseReaction(e.reaction) && e.period < kShortestPulseTimer &&
            e.period >= kTimerSeconds.low) {
          Add(field("period_seconds"),
              "must be at least 5 s for a pulse reaction (is " + std::to_string(e.period) + ")");
        }
        break;
      case EventKind::kTemperature:
        if (!SensorName(e.sensor)) {
          Add(field("sensor"),
              "must be one of " + SensorNames() + " (is " + std::to_string(e.sensor) + ")");
        }
        if (e.condition != '>' && e.condition != '<') {
          Add(field("condition"), "must be \">\" or \"<\"");
        }
        InRange(field("threshold_celsius"), e.threshold, kThreshold, " °C");
        break;
      case EventKind::kPing:
        InRange(field("period_minutes"), e.period, kPingMinutes, " min");
        Address(field("ip_address"), e.ping_address, 3);
        break;
    }
    if (!OutputName(e.output)) {
      Add(field("output"),
          "must be relay_1, relay_2 or out_1 to out_200 (is " + std::to_string(e.output) + ")");
    }
    if (!ReactionName(e.reaction)) {
      Add(field("reaction"),
          "must be one of " + ReactionNames() + " (is " + std::to_string(e.reaction) + ")");
    }
    // 0 is allowed and means no SMS; EventSummary leaves the phone out for it.
    InRange(field("sms_to_phone"), e.sms_phone, {0, 3});
  }

  // Empties the checker, so it is called last.
  std::vector<ConfigProblem> Take() { return std::move(problems_); }

 private:
  std::vector<ConfigProblem> problems_;
};

}  // namespace

std::string ConfigProblem::Text() const {
  // A problem with the file as a whole has no field, as those built by Refused in config_file.cpp,
  // and reads as its bare message.
  return field.empty() ? message : field + ": " + message;
}

bool IsDottedAddress(const std::string& text, int dots) {
  int groups = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    // Without a further dot the count stays npos and the group is the rest of the text. After a
    // trailing dot that rest is empty, so "1.2.3." is refused by the next test.
    std::string group = text.substr(start, dot == std::string::npos ? dot : dot - start);
    if (group.empty() || group.size() > 3) return false;
    for (char c : group) {
      if (c < '0' || c > '9') return false;
    }
    // std::stoi cannot throw here, because the group is known to be one to three digits. Leading
    // zeros pass: "007" counts as 7.
    if (std::stoi(group) > 255) return false;
    ++groups;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return groups == dots + 1;
}

bool IsPhoneNumberOrEmpty(const std::string& text) {
  if (text.size() > kMaxPhoneLength) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // The "+" is accepted at index 0 alone. An empty text never enters the loop and passes, which
    // is how an unused phone is written.
    if (!digit && !(i == 0 && text[i] == '+')) return false;
  }
  return true;
}

std::string SlotField(int number, const std::string& key) {
  return "event_table[slot " + std::to_string(number) + "]" + (key.empty() ? "" : "." + key);
}

std::vector<ConfigProblem> CheckConfig(const ModuleConfig& config) {
  Checker check;
  const GsmGprsSettings& gsm = config.gsm_gprs;
  if (gsm.gprs_enabled && !gsm.gsm_enabled) {
    check.Add("gsm_gprs.gprs_enabled", "GPRS cannot be on while GSM is off");
  }
  check.Name("gsm_gprs.apn", gsm.apn);
  check.Name("gsm_gprs.htcl_host", gsm.htcl_host);
  if (!HtclPeriodName(gsm.htcl_period)) {
    check.Add("gsm_gprs.htcl_period", "must be one of " + HtclPeriodNames());
  }
  for (size_t i = 0; i < gsm.phones.size(); ++i) {
    if (!IsPhoneNumberOrEmpty(gsm.phones[i])) {
      check.Add("gsm_gprs.phone_" + std::to_string(i + 1),
                "\"" + gsm.phones[i] +
                    "\" is not a phone number: at most 20 digits, a \"+\" only at the start");
    }
  }

  check.Address("network.ip_address", config.network.ip_address, 3);
  check.Address("network.mac_address", config.network.mac_address, 5);
  check.Address("network.net_mask", config.network.net_mask, 3);
  check.Address("network.gateway", config.network.gateway, 3);

  // Slots are counted from 0 in the array but from 1 in field names and messages.
  for (int i = 0; i < ModuleConfig::kSlotCount; ++i) check.Slot(i + 1, config.event_slots[i]);

  if (config.secrets) {
    const std::string& pin = config.secrets->sim_pin;
    bool four_digits = pin.size() == kPinLength;
    // One wrong character makes the flag false for good, and so does a wrong length at the start.
    // The message does not quote the PIN.
    for (char c : pin) four_digits = four_digits && c >= '0' && c <= '9';
    if (!four_digits) check.Add("secrets.sim_pin", "must be exactly 4 digits");
    const std::string& password = config.secrets->module_password;
    // Passing true keeps the password's characters out of the messages, apart from naming a blank
    // or a comma. The length is tested after the characters pass, and no minimum is set here.
    if (check.NameCharacters("secrets.module_password", password, true) &&
        Characters(password).size() > kMaxPasswordLength) {
      check.Add("secrets.module_password", "must be at most 7 characters long");
    }
  }
  return check.Take();
}

}  // namespace tavro
