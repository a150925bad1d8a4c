/*
 * Turns the configuration text into a BridgeConfig, or into a list of mistakes sorted by line.
 * Parser goes through the text once: Run cuts it into lines, Line splits each into a header or a
 * key and value, and the handler of the current section checks the value and stores it. Mistakes
 * are collected in errors_ while parsing goes on, and a single entry there withholds the
 * configuration. Rules that span several keys wait until a section or the whole text has been
 * read. A Parser holds the state of one run, so each call makes a new one.
 */
#include "mqtt/bridge_config.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "link/module_address.h"
#include "mqtt/topic_names.h"
#include "platform/endpoint.h"

namespace tavro {

namespace {

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A comment may follow a value: a '#' or ';' after a blank, and before a blank or the line's
// end, starts it; so "a#b" and "[module #]" keep theirs and "8883   # TLS" reads as 8883.
std::string_view WithoutComment(std::string_view line) {
  // Position 0 has no blank before it, and Line has already dealt with lines that begin with a
  // comment sign. So at least one character is kept.
  for (size_t at = 1; at < line.size(); ++at) {
    if ((line[at] == '#' || line[at] == ';') && IsBlank(line[at - 1]) &&
        (at + 1 == line.size() || IsBlank(line[at + 1]))) {
      return line.substr(0, at);
    }
  }
  return line;
}

// The value a message is about, as it was read, so that the reader sees what was taken.
std::string Quoted(std::string_view value) {
  return " (read '" + std::string(value) + "')";
}

// The whole text must be one decimal number: for '80x' from_chars stops at the 'x', end falls
// short of the text's end and the value is refused, as is one too large for int. On failure *out
// keeps its old value, so a default stays.
bool ReadInt(std::string_view text, int low, int high, int* out) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool ReadYesNo(std::string_view text, bool* out) {
  if (text == "yes" || text == "true" || text == "on") {
    *out = true;
    return true;
  }
  if (text == "no" || text == "false" || text == "off") {
    *out = false;
    return true;
  }
  return false;
}

// Whether what goes to `host` stays on this machine. Names other than "localhost" may resolve
// anywhere, so only the literal addresses count.
bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  std::optional<platform::Endpoint> address = platform::Endpoint::FromDotted(host, 0);
  return address && address->IsLoopback();
}

class Parser {
 public:
  // Reads every line, so that a file with several mistakes has them all told at once.
  std::optional<BridgeConfig> Run(std::string_view text, std::vector<ConfigError>* errors) {
    int number = 0;
    while (!text.empty() || number == 0) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      ++number;
      // Removes the carriage return of a CRLF ending, which Line would otherwise refuse as a
      // control character.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Line(number, line);
      if (text.empty()) break;
    }
    FinishSection();
    // A refused [module NAME] header has been told already.
    if (config_.modules.empty() && !module_refused_) {
      Fail(number + 1, "no [module NAME] section: the bridge needs at least one module");
    }
    // ReadInt refuses 0 as a port, so 0 means that none was set. The choice waits until here
    // because ca_file may stand on any later line.
    if (config_.broker_port == 0) config_.broker_port = config_.ca_file.empty() ? 1883 : 8883;
    // host, ca_file and allow_plaintext may come after credentials, so this is judged only now and
    // reported at the remembered line.
    if (!config_.credentials_file.empty() && config_.ca_file.empty() && !config_.allow_plaintext &&
        !IsLoopbackHost(config_.broker_host)) {
      Fail(credentials_line_,
           "the broker password would go to " + config_.broker_host +
               " unencrypted: set ca_file for TLS, or allow_plaintext = yes in [broker] "
               "to accept that");
    }
    if (errors_.empty()) return config_;
    // Checks made at a section's end add errors for earlier lines: a missing address is told at
    // the module's header, after mistakes in its keys. Stable sorting keeps the mistakes of one
    // line in the order they were found.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const ConfigError& a, const ConfigError& b) { return a.line < b.line; });
    *errors = std::move(errors_);
    return std::nullopt;
  }

 private:
  // kSkipped: after a header that was refused, whose keys are not looked at.
  enum class Section { kNone, kBroker, kBridge, kWeb, kModule, kSkipped };

  void Fail(int line, std::string message) { errors_.push_back({line, std::move(message)}); }

  // A refused header leaves its keys unread rather than taken for another section's.
  bool Skip() {
    section_ = Section::kSkipped;
    keys_.clear();
    return false;
  }

  bool Line(int number, std::string_view raw) {
    // Bytes are taken as unsigned so that those of UTF-8 text from 0x80 up do not turn negative
    // and count as control characters.
    for (unsigned char c : raw) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) {
        Fail(number, "control character in the line");
        return Trim(raw).starts_with("[") ? Skip() : false;
      }
    }
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return true;
    // The line is not empty afterwards: its first character is neither a blank nor a comment sign,
    // and WithoutComment keeps it. So front() below has something to read.
    line = Trim(WithoutComment(line));
    if (line.front() == '[') return Header(number, line);
    // The first '=' divides the line, so a value may contain more of them: 'users = a=b' gives the
    // value 'a=b'.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      Fail(number, "expected 'key = value' or '[section]'");
      return false;
    }
    std::string key(Trim(line.substr(0, equals)));
    std::string_view value = Trim(line.substr(equals + 1));
    if (key.empty()) {
      Fail(number, "a key is missing before '='");
      return false;
    }
    // Tested only here, so that lines without '=' or without a key are still reported in a skipped
    // section.
    if (section_ == Section::kSkipped) return true;
    if (section_ == Section::kNone) {
      Fail(number, "'" + key + "' is outside any section ([broker], [bridge] or [module NAME])");
      return false;
    }
    // The key is noted before its value is checked, so a refused value still counts as given.
    // FinishSection relies on this to tell a refused address from a missing one.
    if (!keys_.insert(key).second) {
      Fail(number, "'" + key + "' appears twice in this section");
      return false;
    }
    switch (section_) {
      case Section::kBroker:
        return BrokerKey(number, key, value);
      case Section::kBridge:
        return BridgeKey(number, key, value);
      case Section::kModule:
        return ModuleKey(number, key, value);
      case Section::kWeb:
        return WebKey(number, key, value);
      case Section::kNone:
      case Section::kSkipped:
        break;
    }
    return false;
  }

  bool Header(int number, std::string_view line) {
    if (line.back() != ']') {
      Fail(number, "a section header must end with ']'");
      return Skip();
    }
    // Must come before keys_ is cleared and section_ changes, since it judges the previous section
    // by both.
    FinishSection();
    std::string_view inside = Trim(line.substr(1, line.size() - 2));
    keys_.clear();
    if (inside == "broker" || inside == "bridge" || inside == "web") {
      if (!sections_seen_.insert(std::string(inside)).second) {
        Fail(number, "[" + std::string(inside) + "] appears twice");
        return Skip();
      }
      section_ = inside == "broker"   ? Section::kBroker
                 : inside == "bridge" ? Section::kBridge
                                      : Section::kWeb;
      if (section_ == Section::kWeb) {
        config_.web.present = true;
        config_.web.line = number;
      }
      return true;
    }
    // A blank must follow the word, so '[modules]' goes on to the unknown section error, while a
    // bare '[module]' is told that it lacks a name.
    if (inside == "module" || inside.starts_with("module ") || inside.starts_with("module\t")) {
      std::string_view name = Trim(inside.substr(6));
      module_refused_ = true;  // until the header is taken
      if (name.empty()) {
        Fail(number, "[module NAME] needs a name");
        return Skip();
      }
      if (!topic_names::IsValidModuleName(name)) {
        Fail(number, "module name '" + std::string(name) +
                         "' cannot be a topic level (1 to 64 bytes, no '+', '#', '/', control "
                         "characters or leading '$')");
        return Skip();
      }
      for (const ModuleEntry& other : config_.modules) {
        if (other.name == name) {
          Fail(number, "module '" + std::string(name) + "' is already defined on line " +
                           std::to_string(other.line));
          return Skip();
        }
        // Different names can map to the same discovery id, so comparing names is not enough.
        // Equal names are caught first and get the plainer message.
        if (topic_names::DiscoveryId(other.name) == topic_names::DiscoveryId(name)) {
          Fail(number, "module '" + std::string(name) + "' and module '" + other.name + "' (line " +
                           std::to_string(other.line) + ") would share the discovery id '" +
                           topic_names::DiscoveryId(name) + "'");
          return Skip();
        }
      }
      section_ = Section::kModule;
      module_refused_ = false;
      // The entry is added with an empty address, which ModuleKey fills in through modules.back().
      // Its header line is kept for later messages about the module.
      config_.modules.push_back({std::string(name), "", false, number});
      return true;
    }
    Fail(number, "unknown section [" + std::string(inside) +
                     "] (expected [broker], [bridge], [web] or [module NAME])");
    return Skip();
  }

  // Runs at a header that ends with ']' and at the end of the text. After a refused header
  // section_ is kSkipped, so nothing is checked.
  void FinishSection() {
    if (section_ == Section::kWeb) FinishWeb();
    // A refused address has been told already.
    if (section_ == Section::kModule && config_.modules.back().address.empty() &&
        !keys_.contains("address")) {
      const ModuleEntry& module = config_.modules.back();
      Fail(module.line, "module '" + module.name + "' has no address");
    }
  }

  // Called first by all four key handlers, so an empty value never reaches their own checks and
  // cannot blank out a default.
  bool NeedValue(int number, const std::string& key, std::string_view value) {
    if (!value.empty()) return true;
    Fail(number, "'" + key + "' needs a value");
    return false;
  }

  bool BrokerKey(int number, const std::string& key, std::string_view value) {
    if (!NeedValue(number, key, value)) return false;
    if (key == "host") {
      if (value.find_first_of(" \t") != std::string_view::npos) {
        Fail(number, "host must be one name or address without blanks" + Quoted(value));
        return false;
      }
      config_.broker_host = value;
    } else if (key == "port") {
      if (!ReadInt(value, 1, 65535, &config_.broker_port)) {
        Fail(number, "port must be a number from 1 to 65535" + Quoted(value));
        return false;
      }
    } else if (key == "client_id") {
      // It names the bridge's availability topic, one topic level.
      if (!topic_names::IsValidModuleName(value)) {
        Fail(number,
             "client_id must be 1 to 64 characters that can make a topic level (no '+', '#', "
             "'/', control characters or leading '$')" +
                 Quoted(value));
        return false;
      }
      config_.client_id = value;
    } else if (key == "keepalive") {
      if (!ReadInt(value, 5, 3600, &config_.keepalive_seconds)) {
        Fail(number, "keepalive must be a number of seconds from 5 to 3600" + Quoted(value));
        return false;
      }
    } else if (key == "credentials") {
      config_.credentials_file = value;
      credentials_line_ = number;
    } else if (key == "allow_plaintext") {
      if (!ReadYesNo(value, &config_.allow_plaintext)) {
        Fail(number, "allow_plaintext must be yes or no" + Quoted(value));
        return false;
      }
    } else if (key == "ca_file") {
      config_.ca_file = value;
    } else {
      Fail(number, "unknown key '" + key +
                       "' in [broker] (host, port, client_id, keepalive, credentials, ca_file, "
                       "allow_plaintext)");
      return false;
    }
    return true;
  }

  bool BridgeKey(int number, const std::string& key, std::string_view value) {
    if (!NeedValue(number, key, value)) return false;
    if (key == "topic_prefix" || key == "discovery_prefix") {
      if (!topic_names::IsValidPrefix(value)) {
        Fail(number, key +
                         " must be topic levels separated by '/', without '+', '#', empty "
                         "levels or control characters" +
                         Quoted(value));
        return false;
      }
      (key == "topic_prefix" ? config_.topic_prefix : config_.discovery_prefix) = value;
    } else if (key == "discovery") {
      if (!ReadYesNo(value, &config_.discovery)) {
        Fail(number, "discovery must be yes or no" + Quoted(value));
        return false;
      }
    } else {
      Fail(number,
           "unknown key '" + key + "' in [bridge] (topic_prefix, discovery, discovery_prefix)");
      return false;
    }
    return true;
  }

  bool WebKey(int number, const std::string& key, std::string_view value) {
    if (!NeedValue(number, key, value)) return false;
    WebSection& web = config_.web;
    if (key == "listen") {
      size_t colon = value.rfind(':');
      int port = 0;
      if (colon == std::string_view::npos || !ReadInt(value.substr(colon + 1), 1, 65535, &port) ||
          !platform::Endpoint::FromDotted(std::string(value.substr(0, colon)), port)) {
        Fail(number,
             "listen must be an IPv4 address and a port, such as 0.0.0.0:8443" + Quoted(value));
        return false;
      }
      web.listen = value;
      // Set only for an accepted address, so after a refused one FinishWeb leaves out its check of
      // the network rule.
      listen_line_ = number;
    } else if (key == "certificate") {
      web.certificate_file = value;
    } else if (key == "key") {
      web.key_file = value;
    } else if (key == "users") {
      web.users_file = value;
    } else {
      Fail(number, "unknown key '" + key + "' in [web] (listen, certificate, key, users)");
      return false;
    }
    return true;
  }

  // The section as a whole: TLS needs both files, and beyond loopback TLS and logins are a must.
  void FinishWeb() {
    const WebSection& web = config_.web;
    if (web.certificate_file.empty() != web.key_file.empty()) {
      Fail(web.line, "[web] needs both certificate and key for TLS, or neither");
    }
    // listen holds the default or a value that WebKey accepted, so it has a colon to cut at.
    const std::string host = web.listen.substr(0, web.listen.rfind(':'));
    if (listen_line_ != 0 && !IsLoopbackHost(host) &&
        (web.certificate_file.empty() || web.key_file.empty() || web.users_file.empty())) {
      Fail(listen_line_, "listening on " + host +
                             " lets the network in: it needs certificate, key and users "
                             "(TLS and a login)");
    }
  }

  bool ModuleKey(int number, const std::string& key, std::string_view value) {
    if (!NeedValue(number, key, value)) return false;
    // section_ is kModule only after Header has added an entry, so the last entry is the one this
    // key belongs to.
    ModuleEntry& module = config_.modules.back();
    if (key == "address") {
      if (!ParseModuleAddress(value)) {
        Fail(number,
             "address must be a host or host:port (port 1 to 65535), at most 31 "
             "characters" +
                 Quoted(value));
        return false;
      }
      module.address = value;
    } else if (key == "raw_commands") {
      if (!ReadYesNo(value, &module.raw_commands)) {
        Fail(number, "raw_commands must be yes or no" + Quoted(value));
        return false;
      }
    } else {
      Fail(number,
           "unknown key '" + key + "' in [module " + module.name + "] (address, raw_commands)");
      return false;
    }
    return true;
  }

  std::vector<ConfigError> errors_;
  bool module_refused_ = false;  // the newest [module NAME] header was refused
  BridgeConfig config_;
  Section section_ = Section::kNone;
  int credentials_line_ = 0;
  int listen_line_ = 0;
  // Keys of the current section only; cleared at headers so that each module may have its own
  // address.
  std::set<std::string> keys_;
  std::set<std::string> sections_seen_;
};

}  // namespace

std::optional<BridgeConfig> ParseBridgeConfig(std::string_view text,
                                              std::vector<ConfigError>* errors) {
  return Parser().Run(text, errors);
}

// error is written only on failure. Run returns nothing only when it has at least one mistake to
// hand over, so front() exists.
std::optional<BridgeConfig> ParseBridgeConfig(std::string_view text, ConfigError* error) {
  std::vector<ConfigError> errors;
  std::optional<BridgeConfig> config = ParseBridgeConfig(text, &errors);
  if (!config) *error = errors.front();
  return config;
}

}  // namespace tavro
