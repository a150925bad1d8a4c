#include "config/config_json.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <set>

#include "config/config_vocabulary.h"

namespace tavro {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Keys of the file, in the order they are written.
namespace key {
constexpr const char* kFormat = "format";
constexpr const char* kVersion = "format_version";
constexpr const char* kModule = "module";
constexpr const char* kModel = "model";
constexpr const char* kSerial = "serial_number";
constexpr const char* kFirmware = "firmware";
constexpr const char* kSavedAt = "saved_at";
constexpr const char* kGsmGprs = "gsm_gprs";
constexpr const char* kGsm = "gsm_enabled";
constexpr const char* kGprs = "gprs_enabled";
constexpr const char* kApn = "apn";
constexpr const char* kHost = "htcl_host";
constexpr const char* kPeriod = "htcl_period";
constexpr const char* kPhones[3] = {"phone_1", "phone_2", "phone_3"};
constexpr const char* kNetwork = "network";
constexpr const char* kIp = "ip_address";
constexpr const char* kMac = "mac_address";
constexpr const char* kMask = "net_mask";
constexpr const char* kGateway = "gateway";
constexpr const char* kTable = "event_table";
constexpr const char* kSlot = "slot";
constexpr const char* kState = "state";
constexpr const char* kEvent = "event";
constexpr const char* kLine = "line";
constexpr const char* kTransition = "transition";
constexpr const char* kSeconds = "period_seconds";
constexpr const char* kSensor = "sensor";
constexpr const char* kCondition = "condition";
constexpr const char* kThreshold = "threshold_celsius";
constexpr const char* kPingAddress = "ip_address";
constexpr const char* kMinutes = "period_minutes";
constexpr const char* kOutput = "output";
constexpr const char* kReaction = "reaction";
constexpr const char* kSms = "sms_to_phone";
constexpr const char* kSecrets = "secrets";
constexpr const char* kPin = "sim_pin";
constexpr const char* kPassword = "module_password";
}  // namespace key

constexpr const char* kOn = "on";
constexpr const char* kOff = "off";
constexpr const char* kFree = "free";

// A name for a code the vocabulary does not know keeps the number visible, so that the file
// still shows what the module reported; reading it back refuses it with the field named.
std::string NameOr(std::optional<std::string> name, int code) {
  return name ? *name : "unknown " + std::to_string(code);
}

ordered_json SlotJson(int number, const EventSlotConfig& slot) {
  ordered_json j;
  j[key::kSlot] = number;
  if (!slot.defined) {
    j[key::kState] = kFree;
    return j;
  }
  const EventDefinition& e = slot.event;
  j[key::kState] = slot.enabled ? kOn : kOff;
  j[key::kEvent] = NameOr(EventKindName(e.kind), static_cast<int>(e.kind));
  switch (e.kind) {
    case EventKind::kInputLine:
      j[key::kLine] = NameOr(InputLineName(e.input_line), e.input_line);
      j[key::kTransition] = NameOr(TransitionName(e.transition), e.transition);
      break;
    case EventKind::kTimer:
      j[key::kSeconds] = e.period;
      break;
    case EventKind::kTemperature:
      j[key::kSensor] = NameOr(SensorName(e.sensor), e.sensor);
      j[key::kCondition] = std::string(1, e.condition);
      j[key::kThreshold] = e.threshold;
      break;
    case EventKind::kPing:
      j[key::kPingAddress] = e.ping_address;
      j[key::kMinutes] = e.period;
      break;
  }
  j[key::kOutput] = NameOr(OutputName(e.output), e.output);
  j[key::kReaction] = NameOr(ReactionName(e.reaction), e.reaction);
  j[key::kSms] = e.sms_phone;
  return j;
}

// ---------------------------------------------------------------------------------------------
// Reading.

// The first problem of a file's structure ends the reading at once.
struct Refusal {
  ConfigProblem problem;
};

[[noreturn]] void Refuse(std::string field, std::string message) {
  throw Refusal{{std::move(field), std::move(message)}};
}

const char* TypeName(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "a list";
    case json::value_t::string:
      return "a text";
    case json::value_t::boolean:
      return "true or false";
    case json::value_t::null:
      return "null";
    case json::value_t::number_float:
      return "a fraction";
    default:
      return "a number";
  }
}

// A text of the file as a message quotes it: short and plain as written, otherwise by its kind.
// Values of the file are never dump()ed for a message: dump() recurses, and a hostile file nests
// lists deeply enough to exhaust the stack.
std::string ShownText(const json& text) {
  const std::string& value = text.get_ref<const std::string&>();
  const bool plain = value.size() <= 32 && std::all_of(value.begin(), value.end(), [](char c) {
                       return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '"';
                     });
  return plain ? "\"" + value + "\"" : "a text";
}

// One JSON object of the file, read key by key: every key must be known, every value of its
// type; a missing key is refused unless it is optional.
class ObjectReader {
 public:
  ObjectReader(const json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object())
      Refuse(path_, "must be an object, not " + std::string(TypeName(object_)));
  }

  // Refuses the first key that none of the reads asked for.
  void RefuseUnknownKeys() const {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (!asked_.contains(it.key())) Refuse(Field(it.key()), "unknown key");
    }
  }

  bool Has(const char* name) {
    asked_.insert(name);
    return object_.contains(name);
  }

  const json& Value(const char* name) {
    if (!Has(name)) Refuse(Field(name), "is missing");
    return object_.at(name);
  }

  std::string Text(const char* name, size_t max_length = 1000) {
    const json& value = Value(name);
    if (!value.is_string()) Refuse(Field(name), WrongType("a text", value));
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > max_length) {
      Refuse(Field(name), "is too long (at most " + std::to_string(max_length) + " bytes)");
    }
    return text;
  }

  bool Boolean(const char* name) {
    const json& value = Value(name);
    if (!value.is_boolean()) Refuse(Field(name), WrongType("true or false", value));
    return value.get<bool>();
  }

  int Integer(const char* name) {
    const json& value = Value(name);
    if (value.is_number_float()) Refuse(Field(name), "must be a whole number");
    if (!value.is_number_integer()) Refuse(Field(name), WrongType("a whole number", value));
    if (value.is_number_unsigned()
            ? value.get<uint64_t>() > INT_MAX
            : (value.get<int64_t>() < INT_MIN || value.get<int64_t>() > INT_MAX)) {
      Refuse(Field(name), "is out of range");
    }
    return value.get<int>();
  }

  // A text that must be one of a list of names.
  template <typename T, typename Lookup>
  T Named(const char* name, Lookup lookup, const std::string& names) {
    std::string text = Text(name);
    std::optional<T> value = lookup(text);
    if (!value) Refuse(Field(name), "\"" + text + "\" is not one of " + names);
    return *value;
  }

  std::string Field(const std::string& name) const {
    return path_.empty() ? name : path_ + "." + name;
  }

 private:
  static std::string WrongType(const char* wanted, const json& value) {
    return std::string("must be ") + wanted + ", not " + TypeName(value);
  }

  const json& object_;
  std::string path_;
  std::set<std::string> asked_;
};

// "2024-05-01T12:00:00Z": digits where the pattern has 'd', the rest as it stands.
bool IsTimeText(const std::string& text) {
  static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kPattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool ok = kPattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kPattern[i];
    if (!ok) return false;
  }
  return true;
}

void ReadVersion(ObjectReader& top) {
  const json& format = top.Value(key::kFormat);
  if (!format.is_string() || format.get<std::string>() != kConfigFormatName) {
    Refuse(key::kFormat, "this is not a Tavro module configuration (expected \"" +
                             std::string(kConfigFormatName) + "\")");
  }
  const json& version = top.Value(key::kVersion);
  const std::string reads =
      "; this program reads version " + std::to_string(ModuleConfig::kFormatVersion);
  if (version.is_string()) {
    Refuse(key::kVersion, "unknown format version " + ShownText(version) + reads);
  }
  if (!version.is_number_integer()) {
    Refuse(key::kVersion, "must be a whole number, not " + std::string(TypeName(version)) + reads);
  }
  if (version.is_number_unsigned() && version.get<uint64_t>() > ModuleConfig::kFormatVersion) {
    Refuse(key::kVersion, "the file was written by a newer Tavro (format version " +
                              std::to_string(version.get<uint64_t>()) + ")" + reads + " only");
  }
  if (version.get<int64_t>() != ModuleConfig::kFormatVersion) {
    Refuse(key::kVersion,
           "unknown format version " + std::to_string(version.get<int64_t>()) + reads);
  }
}

void ReadModule(ObjectReader& top, ModuleConfig& config) {
  ObjectReader module(top.Value(key::kModule), key::kModule);
  config.model = module.Text(key::kModel, 64);
  if (config.model != ModuleConfig::kModel) {
    Refuse(module.Field(key::kModel), "the file is for a \"" + config.model +
                                          "\" module; this program sets up the " +
                                          ModuleConfig::kModel);
  }
  config.serial_number = module.Text(key::kSerial, 64);
  config.firmware = module.Text(key::kFirmware, 64);
  module.RefuseUnknownKeys();
  config.saved_at = top.Text(key::kSavedAt, 64);
  if (!IsTimeText(config.saved_at)) {
    Refuse(key::kSavedAt, "must be a UTC time such as 2024-05-01T12:00:00Z");
  }
}

void ReadGsmGprs(ObjectReader& top, GsmGprsSettings& gsm) {
  ObjectReader group(top.Value(key::kGsmGprs), key::kGsmGprs);
  gsm.gsm_enabled = group.Boolean(key::kGsm);
  gsm.gprs_enabled = group.Boolean(key::kGprs);
  gsm.apn = group.Text(key::kApn);
  gsm.htcl_host = group.Text(key::kHost);
  gsm.htcl_period = group.Named<int>(key::kPeriod, HtclPeriodFromName, HtclPeriodNames());
  for (int i = 0; i < 3; ++i) gsm.phones[i] = group.Text(key::kPhones[i]);
  group.RefuseUnknownKeys();
}

void ReadNetwork(ObjectReader& top, NetworkSettings& network) {
  ObjectReader group(top.Value(key::kNetwork), key::kNetwork);
  network.ip_address = group.Text(key::kIp);
  network.mac_address = group.Text(key::kMac);
  network.net_mask = group.Text(key::kMask);
  network.gateway = group.Text(key::kGateway);
  group.RefuseUnknownKeys();
}

void ReadSlot(const json& item, size_t position, ModuleConfig& config, std::set<int>& seen) {
  ObjectReader first(item, std::string(key::kTable) + "[" + std::to_string(position) + "]");
  int number = first.Integer(key::kSlot);
  if (number < 1 || number > ModuleConfig::kSlotCount) {
    Refuse(first.Field(key::kSlot), "must be from 1 to 20 (is " + std::to_string(number) + ")");
  }
  if (!seen.insert(number).second) {
    Refuse(first.Field(key::kSlot), "slot " + std::to_string(number) + " appears twice");
  }

  // From here on the slot's fields are named by its number.
  ObjectReader slot(item, SlotField(number, ""));
  slot.Has(key::kSlot);
  EventSlotConfig& out = config.event_slots[number - 1];
  std::string state = slot.Text(key::kState);
  if (state == kFree) {
    out = EventSlotConfig{};
    slot.RefuseUnknownKeys();
    return;
  }
  if (state != kOn && state != kOff) {
    Refuse(slot.Field(key::kState), "\"" + state + "\" is not one of on, off, free");
  }
  out.defined = true;
  out.enabled = state == kOn;
  EventDefinition& e = out.event;
  e.kind = slot.Named<EventKind>(key::kEvent, EventKindFromName, EventKindNames());
  switch (e.kind) {
    case EventKind::kInputLine:
      e.input_line = slot.Named<int>(key::kLine, InputLineFromName, InputLineNames());
      e.transition = slot.Named<int>(key::kTransition, TransitionFromName, TransitionNames());
      break;
    case EventKind::kTimer:
      e.period = slot.Integer(key::kSeconds);
      break;
    case EventKind::kTemperature: {
      e.sensor = slot.Named<int>(key::kSensor, SensorFromName, SensorNames());
      std::string condition = slot.Text(key::kCondition);
      if (condition != ">" && condition != "<") {
        Refuse(slot.Field(key::kCondition), "must be \">\" or \"<\"");
      }
      e.condition = condition[0];
      e.threshold = slot.Integer(key::kThreshold);
      break;
    }
    case EventKind::kPing:
      e.ping_address = slot.Text(key::kPingAddress, 64);
      e.period = slot.Integer(key::kMinutes);
      break;
  }
  e.output = slot.Named<int>(key::kOutput, OutputFromName, "relay_1, relay_2, out_1 to out_200");
  e.reaction = slot.Named<int>(key::kReaction, ReactionFromName, ReactionNames());
  e.sms_phone = slot.Integer(key::kSms);
  slot.RefuseUnknownKeys();
}

void ReadTable(ObjectReader& top, ModuleConfig& config) {
  const json& table = top.Value(key::kTable);
  if (!table.is_array()) {
    Refuse(key::kTable, std::string("must be a list of slots, not ") + TypeName(table));
  }
  if (table.size() > ModuleConfig::kSlotCount) {
    Refuse(key::kTable, "holds " + std::to_string(table.size()) + " slots; the module has 20");
  }
  std::set<int> seen;
  for (size_t i = 0; i < table.size(); ++i) ReadSlot(table[i], i, config, seen);
}

void ReadSecrets(ObjectReader& top, ModuleConfig& config) {
  if (!top.Has(key::kSecrets)) return;
  ObjectReader group(top.Value(key::kSecrets), key::kSecrets);
  config.secrets = Secrets{group.Text(key::kPin, 64), group.Text(key::kPassword, 64)};
  group.RefuseUnknownKeys();
}

// Bytes no text file holds: NUL and the control characters other than tab, CR, LF, form feed.
bool LooksBinary(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return true;
  }
  return false;
}

std::string LineAndColumn(std::string_view text, size_t byte) {
  byte = std::min(byte, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Deeper than any configuration: see ParseDocument.
constexpr int kMaxNesting = 8;

// Parses the document, and refuses a key that an object holds twice (the library would keep
// only the last one, silently).
json ParseDocument(std::string_view text) {
  struct Frame {
    bool array = false;
    std::set<std::string> keys = {};
    std::string key = {};
    long index = -1;
  };
  std::vector<Frame> frames;
  std::optional<ConfigProblem> duplicate;

  auto path_to_top = [&frames]() {
    std::string path;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
      if (frames[i].array) {
        path += "[" + std::to_string(frames[i].index) + "]";
      } else {
        path += (path.empty() ? "" : ".") + frames[i].key;
      }
    }
    return path;
  };
  auto count_in_array = [&frames]() {
    if (!frames.empty() && frames.back().array) ++frames.back().index;
  };

  // A configuration nests three deep (the table, a slot, its fields). Far deeper nesting is no
  // configuration, and is refused as soon as it shows rather than built into a document that
  // every later step would have to walk.
  auto refuse_deep = [&frames](int depth) {
    if (depth < kMaxNesting) return;
    if (frames.front().array) {
      Refuse("", "The file is not a Tavro module configuration: it holds a list, not an object.");
    }
    Refuse(frames.front().key, "lists and objects nest more than " + std::to_string(kMaxNesting) +
                                   " deep; this is not a module configuration");
  };

  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        refuse_deep(depth);
        count_in_array();
        frames.push_back(Frame{});
        break;
      case json::parse_event_t::array_start:
        refuse_deep(depth);
        count_in_array();
        frames.push_back(Frame{.array = true});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case json::parse_event_t::key: {
        Frame& frame = frames.back();
        frame.key = parsed.get<std::string>();
        if (!frame.keys.insert(frame.key).second && !duplicate) {
          std::string path = path_to_top();
          duplicate = ConfigProblem{(path.empty() ? "" : path + ".") + frame.key,
                                    "appears twice in the same object"};
        }
        break;
      }
      case json::parse_event_t::value:
        count_in_array();
        break;
    }
    return true;
  };

  json document;
  try {
    document = json::parse(text.begin(), text.end(), callback);
  } catch (const json::parse_error& error) {
    std::string what = error.what();
    if (error.byte >= text.size() || what.find("end of input") != std::string::npos) {
      Refuse("",
             "The file ends too early: it is cut short (" + LineAndColumn(text, error.byte) + ").");
    }
    if (what.find("UTF-8") != std::string::npos) {
      Refuse("", "The file is not UTF-8 text (" + LineAndColumn(text, error.byte) + ").");
    }
    Refuse("", "The file is not a JSON document: a mistake at " + LineAndColumn(text, error.byte) +
                   ".");
  } catch (const json::out_of_range&) {
    // A number whose exponent no double can hold (1e400): the reader stops at it.
    Refuse("", "The file holds a number too large to read.");
  } catch (const json::exception&) {
    Refuse("", "The file is not a JSON document.");
  }
  if (duplicate) throw Refusal{*duplicate};
  return document;
}

}  // namespace

std::string ConfigToJson(const ModuleConfig& config) {
  ordered_json j;
  j[key::kFormat] = kConfigFormatName;
  j[key::kVersion] = ModuleConfig::kFormatVersion;
  j[key::kModule] = {{key::kModel, config.model},
                     {key::kSerial, config.serial_number},
                     {key::kFirmware, config.firmware}};
  j[key::kSavedAt] = config.saved_at;

  const GsmGprsSettings& gsm = config.gsm_gprs;
  ordered_json& group = j[key::kGsmGprs];
  group[key::kGsm] = gsm.gsm_enabled;
  group[key::kGprs] = gsm.gprs_enabled;
  group[key::kApn] = gsm.apn;
  group[key::kHost] = gsm.htcl_host;
  group[key::kPeriod] = NameOr(HtclPeriodName(gsm.htcl_period), gsm.htcl_period);
  for (int i = 0; i < 3; ++i) group[key::kPhones[i]] = gsm.phones[i];

  j[key::kNetwork] = {{key::kIp, config.network.ip_address},
                      {key::kMac, config.network.mac_address},
                      {key::kMask, config.network.net_mask},
                      {key::kGateway, config.network.gateway}};

  ordered_json& table = j[key::kTable] = ordered_json::array();
  for (int i = 0; i < ModuleConfig::kSlotCount; ++i) {
    table.push_back(SlotJson(i + 1, config.event_slots[i]));
  }

  if (config.secrets) {
    j[key::kSecrets] = {{key::kPin, config.secrets->sim_pin},
                        {key::kPassword, config.secrets->module_password}};
  }
  // Texts that are not UTF-8 (they never are: the model holds converted text) become U+FFFD
  // rather than costing the whole file.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string ConfigReadResult::Message() const {
  std::string text;
  for (const ConfigProblem& problem : problems) {
    if (!text.empty()) text += "\n";
    text += problem.Text();
  }
  return text;
}

ConfigReadResult ConfigFromJson(std::string_view text) {
  ConfigReadResult result;
  try {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      Refuse("", "The file is empty.");
    }
    if (LooksBinary(text)) {
      Refuse("", "The file is not a configuration: it holds binary data, not text.");
    }
    json document = ParseDocument(text);
    if (!document.is_object()) {
      Refuse("", "The file is not a Tavro module configuration: it holds " +
                     std::string(TypeName(document)) + ", not an object.");
    }
    ObjectReader top(document, "");
    ReadVersion(top);
    ModuleConfig config;
    ReadModule(top, config);
    ReadGsmGprs(top, config.gsm_gprs);
    ReadNetwork(top, config.network);
    ReadTable(top, config);
    ReadSecrets(top, config);
    top.RefuseUnknownKeys();

    result.problems = CheckConfig(config);
    if (result.problems.empty()) result.config = std::move(config);
  } catch (const Refusal& refusal) {
    result.problems = {refusal.problem};
  }
  return result;
}

}  // namespace tavro
