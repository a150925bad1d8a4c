#include "mqtt/topic_names.h"

#include <mosquitto.h>

namespace tavro::topic_names {

namespace {

constexpr size_t kLongestName = 64;
// Keeps every topic built on a prefix well inside MQTT's 65 535 bytes.
constexpr size_t kLongestPrefix = 1024;

bool IsValidLevel(std::string_view level) {
  if (level.empty() || level.size() > kLongestName || level.front() == '$') return false;
  // As the broker and libmosquitto check it: well-formed UTF-8 with no overlong forms, no
  // surrogates, no C0 or C1 controls and no non-characters. A topic that fails this is refused
  // on publish and for the last will, and a broker drops a client that sends one.
  if (mosquitto_validate_utf8(level.data(), static_cast<int>(level.size())) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  for (unsigned char c : level) {
    if (c < 0x20 || c == 0x7f || c == '+' || c == '#' || c == '/') return false;
  }
  return true;
}

}  // namespace

bool IsValidModuleName(std::string_view name) {
  return IsValidLevel(name);
}

bool IsValidPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > kLongestPrefix) return false;
  while (true) {
    size_t slash = prefix.find('/');
    if (!IsValidLevel(prefix.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    prefix.remove_prefix(slash + 1);
  }
}

std::string BridgeAvailabilityTopic(std::string_view prefix, std::string_view client_id) {
  return std::string(prefix) + "/bridge/" + std::string(client_id) + "/availability";
}

std::string DiscoveryId(std::string_view name) {
  std::string id(name);
  for (char& c : id) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return id;
}

std::string ForLog(std::string_view text, size_t limit) {
  std::string shown;
  for (unsigned char c : text.substr(0, limit)) {
    shown += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  if (text.size() > limit) shown += "...";
  return shown;
}

}  // namespace tavro::topic_names
