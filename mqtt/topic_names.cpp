#include "mqtt/topic_names.h"

namespace tavro::topic_names {

namespace {

constexpr size_t kLongestName = 64;

// Topics must be UTF-8: the broker drops a client that sends anything else.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || (length == 2 && c < 0xc2) || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

bool IsValidLevel(std::string_view level) {
  if (level.empty() || level.size() > kLongestName || level.front() == '$') return false;
  if (!IsUtf8(level)) return false;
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
  if (prefix.empty()) return false;
  while (true) {
    size_t slash = prefix.find('/');
    if (!IsValidLevel(prefix.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    prefix.remove_prefix(slash + 1);
  }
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
