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

// A fault that leaves nothing more to read (not JSON, another kind of document, another
// version) ends the reading at once.
struct Refusal {
  ConfigProblem problem;
};

[[noreturn]] void Refuse(std::string field, std::string message) {
  throw Refusal{{std::move(field), std::move(message)}};
}

// Faults of single values are noted and the reading goes on, so that a file with several is
// refused with all of them listed at once.
class Faults {
 public:
  void Note(std::string field, std::string message) {
    list_.push_back({std::move(field), std::move(message)});
  }
  const std::vector<ConfigProblem>& list() const { return list_; }
  // Whether a fault was noted at `field` or inside it ("event_table[slot 4]" holds
  // "event_table[slot 4].event"): checks of values read there would only repeat it.
  bool Covers(const std::string& field) const {
    return std::any_of(list_.begin(), list_.end(), [&](const ConfigProblem& fault) {
      const std::string owner = OwnerOf(fault.field);
      return field == fault.field || field == owner ||
             (!owner.empty() && field.starts_with(owner + "."));
    });
  }

 private:
  // A slot's faults stand for the whole slot: its other values were read as they came.
  static std::string OwnerOf(const std::string& field) {
    const size_t slot_end = field.find(']');
    return field.starts_with("event_table[slot ") && slot_end != std::string::npos
               ? field.substr(0, slot_end + 1)
               : field;
  }

  std::vector<ConfigProblem> list_;
};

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
// type; a missing key is a fault unless it is optional. A fault is noted and the read gives
// nothing (or its fallback), so that the reading goes on.
class ObjectReader {
 public:
  ObjectReader(const json& object, std::string path, Faults& faults)
      : object_(object), path_(std::move(path)), faults_(faults) {
    if (!object_.is_object()) {
      faults_.Note(path_, "must be an object, not " + std::string(TypeName(object_)));
      valid_ = false;
    }
  }
  // A group that may be missing (its fault already noted): then nothing more is noted for it.
  ObjectReader(const json* object, std::string path, Faults& faults)
      : ObjectReader(object != nullptr ? *object : Nothing(), std::move(path), faults) {
    if (object == nullptr) valid_ = false;
  }

  bool valid() const { return valid_; }

  // Notes every key that none of the reads asked for.
  void RefuseUnknownKeys() const {
    if (!valid_) return;
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (!asked_.contains(it.key())) faults_.Note(Field(it.key()), "unknown key");
    }
  }

  bool Has(const char* name) {
    asked_.insert(name);
    return valid_ && object_.contains(name);
  }

  // The value, or nothing with the fault noted.
  const json* Value(const char* name) {
    if (!valid_) return nullptr;
    if (!Has(name)) {
      faults_.Note(Field(name), "is missing");
      return nullptr;
    }
    return &object_.at(name);
  }

  std::optional<std::string> Text(const char* name, size_t max_length = 1000) {
    const json* value = Value(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return Wrong(name, "a text", *value);
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() > max_length) {
      faults_.Note(Field(name), "is too long (at most " + std::to_string(max_length) + " bytes)");
      return std::nullopt;
    }
    return text;
  }

  std::optional<bool> Boolean(const char* name) {
    const json* value = Value(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) return Wrong(name, "true or false", *value);
    return value->get<bool>();
  }

  std::optional<int> Integer(const char* name) {
    const json* value = Value(name);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_float()) {
      faults_.Note(Field(name), "must be a whole number");
      return std::nullopt;
    }
    if (!value->is_number_integer()) return Wrong(name, "a whole number", *value);
    if (value->is_number_unsigned()
            ? value->get<uint64_t>() > INT_MAX
            : (value->get<int64_t>() < INT_MIN || value->get<int64_t>() > INT_MAX)) {
      faults_.Note(Field(name), "is out of range");
      return std::nullopt;
    }
    return value->get<int>();
  }

  // A text that must be one of a list of names.
  template <typename T, typename Lookup>
  std::optional<T> Named(const char* name, Lookup lookup, const std::string& names) {
    std::optional<std::string> text = Text(name);
    if (!text) return std::nullopt;
    std::optional<T> value = lookup(*text);
    if (!value) faults_.Note(Field(name), "\"" + *text + "\" is not one of " + names);
    return value;
  }

  std::string Field(const std::string& name) const {
    return path_.empty() ? name : path_ + "." + name;
  }

  Faults& faults() { return faults_; }

 private:
  static const json& Nothing() {
    static const json nothing = json::object();
    return nothing;
  }

  std::nullopt_t Wrong(const char* name, const char* wanted, const json& value) {
    faults_.Note(Field(name), std::string("must be ") + wanted + ", not " + TypeName(value));
    return std::nullopt;
  }

  const json& object_;
  std::string path_;
  Faults& faults_;
  bool valid_ = true;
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

// Without the right kind and version nothing else of the file can be read.
void ReadVersion(ObjectReader& top) {
  if (!top.Has(key::kFormat)) Refuse(key::kFormat, "is missing");
  const json* format = top.Value(key::kFormat);
  if (!format->is_string() || format->get<std::string>() != kConfigFormatName) {
    Refuse(key::kFormat, "this is not a Tavro module configuration (expected \"" +
                             std::string(kConfigFormatName) + "\")");
  }
  if (!top.Has(key::kVersion)) Refuse(key::kVersion, "is missing");
  const json& version = *top.Value(key::kVersion);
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
  Faults& faults = top.faults();
  ObjectReader module(top.Value(key::kModule), key::kModule, faults);
  if (std::optional<std::string> model = module.Text(key::kModel, 64)) {
    config.model = *model;
    if (config.model != ModuleConfig::kModel) {
      faults.Note(module.Field(key::kModel), "the file is for a \"" + config.model +
                                                 "\" module; this program sets up the " +
                                                 ModuleConfig::kModel);
    }
  }
  config.serial_number = module.Text(key::kSerial, 64).value_or("");
  config.firmware = module.Text(key::kFirmware, 64).value_or("");
  module.RefuseUnknownKeys();
  if (std::optional<std::string> saved_at = top.Text(key::kSavedAt, 64)) {
    config.saved_at = *saved_at;
    if (!IsTimeText(config.saved_at)) {
      faults.Note(key::kSavedAt, "must be a UTC time such as 2024-05-01T12:00:00Z");
    }
  }
}

void ReadGsmGprs(ObjectReader& top, GsmGprsSettings& gsm) {
  ObjectReader group(top.Value(key::kGsmGprs), key::kGsmGprs, top.faults());
  gsm.gsm_enabled = group.Boolean(key::kGsm).value_or(gsm.gsm_enabled);
  gsm.gprs_enabled = group.Boolean(key::kGprs).value_or(gsm.gprs_enabled);
  gsm.apn = group.Text(key::kApn).value_or(gsm.apn);
  gsm.htcl_host = group.Text(key::kHost).value_or(gsm.htcl_host);
  gsm.htcl_period = group.Named<int>(key::kPeriod, HtclPeriodFromName, HtclPeriodNames())
                        .value_or(gsm.htcl_period);
  for (int i = 0; i < 3; ++i) gsm.phones[i] = group.Text(key::kPhones[i]).value_or(gsm.phones[i]);
  group.RefuseUnknownKeys();
}

void ReadNetwork(ObjectReader& top, NetworkSettings& network) {
  ObjectReader group(top.Value(key::kNetwork), key::kNetwork, top.faults());
  network.ip_address = group.Text(key::kIp).value_or(network.ip_address);
  network.mac_address = group.Text(key::kMac).value_or(network.mac_address);
  network.net_mask = group.Text(key::kMask).value_or(network.net_mask);
  network.gateway = group.Text(key::kGateway).value_or(network.gateway);
  group.RefuseUnknownKeys();
}

void ReadSlot(const json& item, size_t position, ModuleConfig& config, std::set<int>& seen,
              Faults& faults) {
  ObjectReader first(item, std::string(key::kTable) + "[" + std::to_string(position) + "]", faults);
  if (!first.valid()) return;
  std::optional<int> read_number = first.Integer(key::kSlot);
  if (!read_number) return;
  const int number = *read_number;
  if (number < 1 || number > ModuleConfig::kSlotCount) {
    faults.Note(first.Field(key::kSlot),
                "must be from 1 to 20 (is " + std::to_string(number) + ")");
    return;
  }
  if (!seen.insert(number).second) {
    faults.Note(first.Field(key::kSlot), "slot " + std::to_string(number) + " appears twice");
    return;
  }

  // From here on the slot's fields are named by its number.
  ObjectReader slot(item, SlotField(number, ""), faults);
  slot.Has(key::kSlot);
  EventSlotConfig& out = config.event_slots[number - 1];
  std::optional<std::string> state = slot.Text(key::kState);
  if (!state) return;
  if (*state == kFree) {
    out = EventSlotConfig{};
    slot.RefuseUnknownKeys();
    return;
  }
  if (*state != kOn && *state != kOff) {
    faults.Note(slot.Field(key::kState), "\"" + *state + "\" is not one of on, off, free");
    return;
  }
  out.defined = true;
  out.enabled = *state == kOn;
  EventDefinition& e = out.event;
  // Which keys belong to the slot depends on its event: without one, the rest cannot be read.
  std::optional<EventKind> kind =
      slot.Named<EventKind>(key::kEvent, EventKindFromName, EventKindNames());
  if (!kind) return;
  e.kind = *kind;
  switch (e.kind) {
    case EventKind::kInputLine:
      e.input_line =
          slot.Named<int>(key::kLine, InputLineFromName, InputLineNames()).value_or(e.input_line);
      e.transition = slot.Named<int>(key::kTransition, TransitionFromName, TransitionNames())
                         .value_or(e.transition);
      break;
    case EventKind::kTimer:
      e.period = slot.Integer(key::kSeconds).value_or(e.period);
      break;
    case EventKind::kTemperature: {
      e.sensor = slot.Named<int>(key::kSensor, SensorFromName, SensorNames()).value_or(e.sensor);
      if (std::optional<std::string> condition = slot.Text(key::kCondition)) {
        if (*condition == ">" || *condition == "<") {
          e.condition = (*condition)[0];
        } else {
          faults.Note(slot.Field(key::kCondition), "must be \">\" or \"<\"");
        }
      }
      e.threshold = slot.Integer(key::kThreshold).value_or(e.threshold);
      break;
    }
    case EventKind::kPing:
      e.ping_address = slot.Text(key::kPingAddress, 64).value_or(e.ping_address);
      e.period = slot.Integer(key::kMinutes).value_or(e.period);
      break;
  }
  e.output = slot.Named<int>(key::kOutput, OutputFromName, "relay_1, relay_2, out_1 to out_200")
                 .value_or(e.output);
  e.reaction =
      slot.Named<int>(key::kReaction, ReactionFromName, ReactionNames()).value_or(e.reaction);
  e.sms_phone = slot.Integer(key::kSms).value_or(e.sms_phone);
  slot.RefuseUnknownKeys();
}

void ReadTable(ObjectReader& top, ModuleConfig& config) {
  Faults& faults = top.faults();
  const json* table = top.Value(key::kTable);
  if (table == nullptr) return;
  if (!table->is_array()) {
    faults.Note(key::kTable, std::string("must be a list of slots, not ") + TypeName(*table));
    return;
  }
  if (table->size() > ModuleConfig::kSlotCount) {
    faults.Note(key::kTable,
                "holds " + std::to_string(table->size()) + " slots; the module has 20");
    return;
  }
  std::set<int> seen;
  for (size_t i = 0; i < table->size(); ++i) ReadSlot((*table)[i], i, config, seen, faults);
}

void ReadSecrets(ObjectReader& top, ModuleConfig& config) {
  if (!top.Has(key::kSecrets)) return;
  ObjectReader group(top.Value(key::kSecrets), key::kSecrets, top.faults());
  std::optional<std::string> pin = group.Text(key::kPin, 64);
  std::optional<std::string> password = group.Text(key::kPassword, 64);
  config.secrets = Secrets{pin.value_or(""), password.value_or("")};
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
    Faults faults;
    ObjectReader top(document, "", faults);
    ReadVersion(top);
    ModuleConfig config;
    ReadModule(top, config);
    ReadGsmGprs(top, config.gsm_gprs);
    ReadNetwork(top, config.network);
    ReadTable(top, config);
    ReadSecrets(top, config);
    top.RefuseUnknownKeys();

    // Every fault at once: those of the file's form, then the values the forms would refuse,
    // but none about a value already refused (or read in place of one).
    result.problems = faults.list();
    for (ConfigProblem& problem : CheckConfig(config)) {
      if (!faults.Covers(problem.field)) result.problems.push_back(std::move(problem));
    }
    if (result.problems.empty()) result.config = std::move(config);
  } catch (const Refusal& refusal) {
    result.problems = {refusal.problem};
  }
  return result;
}

}  // namespace tavro
