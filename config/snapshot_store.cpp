/*
 * Stores configurations as one file each in a folder per serial number, and answers questions
 * about them: which exist, which one a user means, which one an undo would write back, and what
 * each change altered. Names are built from the time of keeping, so sorting them as text sorts
 * them by age, and the functions that take a list of entries count on that order. Times are left
 * out when two configurations are compared for keeping.
 */
#include "config/snapshot_store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "config/config_diff.h"
#include "config/config_file.h"
#include "platform/data_folder.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".json";

// The UTF-8 bytes are copied one by one into a plain string, so a path with foreign letters does
// not depend on the system's narrow encoding.
std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// "2026-12-16T17:55:01Z" as a file name takes it: "2026-12-16T17-55-01Z".
std::string NameFor(const std::string& saved_at) {
  std::string name;
  for (char c : saved_at) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-';
    name += plain ? c : '-';
  }
  return name.empty() ? "snapshot" : name;
}

// Takes copies because the times are cleared before comparing: two readings of an unchanged module
// differ in saved_at alone.
bool SameSettings(ModuleConfig a, ModuleConfig b) {
  a.saved_at.clear();
  b.saved_at.clear();
  return a == b;
}

}  // namespace

SnapshotStore SnapshotStore::ForUser() {
  const fs::path data = platform::UserDataFolder();
  return SnapshotStore(data.empty() ? fs::path() : data / "snapshots");
}

// Dots and slashes become '_' too, so a serial number stays a single folder name below the store:
// "../7" gives "___7".
std::string SnapshotStore::FolderName(const std::string& serial) {
  std::string name;
  for (char c : serial) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name.empty() ? "module" : name;
}

std::vector<SnapshotEntry> SnapshotStore::List(const std::string& serial) const {
  std::vector<SnapshotEntry> entries;
  if (folder_.empty()) return entries;
  // A folder that does not exist yet ends the iteration at once through `error`, so a module
  // without snapshots gives an empty list and no exception.
  std::error_code error;
  for (const fs::directory_entry& file :
       fs::directory_iterator(folder_ / FolderName(serial), error)) {
    const fs::path& path = file.path();
    if (path.extension() != kExtension || !file.is_regular_file(error)) continue;
    entries.push_back({PathText(path.stem()), path});
  }
  std::sort(entries.begin(), entries.end(),
            [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.name < b.name; });
  return entries;
}

bool SnapshotStore::Keep(const ModuleConfig& config, std::string* name, std::string* error) const {
  if (folder_.empty()) {
    *error = "the system names no home folder for the user";
    return false;
  }
  const fs::path module_folder = folder_ / FolderName(config.serial_number);
  if (!platform::MakePrivateFolder(module_folder, error)) return false;

  std::vector<SnapshotEntry> entries = List(config.serial_number);
  if (!entries.empty()) {
    // A newest snapshot that cannot be read never counts as equal, so the configuration is then
    // written anew.
    ConfigReadResult newest = ReadSnapshot(entries.back());
    if (newest.ok() && SameSettings(*newest.config, config)) {
      *name = entries.back().name;
      return true;
    }
  }
  // Two changes within a second get names of their own, still in order.
  const std::string base = NameFor(config.saved_at);
  std::string candidate = base;
  std::error_code code;
  // The second snapshot of one second ends in "-02". The leading zero keeps "-09" before "-10"
  // when sorted as text, and the bare name sorts before both, being their beginning.
  for (int n = 2; fs::exists(module_folder / (candidate + kExtension), code); ++n) {
    candidate = base + "-" + (n < 10 ? "0" : "") + std::to_string(n);
  }
  // The owner's alone, secrets or not: phone numbers and addresses are nobody else's business.
  if (!WriteConfigFile(PathText(module_folder / (candidate + kExtension)), config, error,
                       /*owner_only=*/true)) {
    return false;
  }
  *name = candidate;
  entries = List(config.serial_number);
  // Adding on the left avoids subtracting from an unsigned size, which would wrap below the limit.
  // With 103 entries the indexes 0, 1 and 2 go, the oldest ones; with 40 none does. A failed
  // removal does not fail Keep, since the new snapshot is already written.
  for (size_t i = 0; i + kKeptPerModule < entries.size(); ++i) fs::remove(entries[i].path, code);
  return true;
}

ConfigReadResult ReadSnapshot(const SnapshotEntry& entry) {
  return ReadConfigFile(PathText(entry.path));
}

std::vector<std::string> ChangedValues(const ModuleConfig& before, const ModuleConfig& after) {
  ModuleConfig compared = after;
  // Without this, a snapshot kept without secrets would seem to differ from a configuration that
  // holds them.
  if (!before.secrets) compared.secrets.reset();
  std::vector<std::string> changes;
  for (const GroupDiff& group : DiffConfigs(before, compared)) {
    for (const DiffRow& row : group.rows) {
      if (row.changed) {
        changes.push_back(row.label + ": \"" + row.current + "\" -> \"" + row.file + "\"");
      }
    }
  }
  return changes;
}

// An exact name goes before a number. The pointer leads into `entries` and lasts only as long as
// that vector stays unchanged.
const SnapshotEntry* FindSnapshot(const std::vector<SnapshotEntry>& entries,
                                  const std::string& wanted) {
  for (const SnapshotEntry& entry : entries) {
    if (entry.name == wanted) return &entry;
  }
  size_t number = 0;
  const char* end = wanted.data() + wanted.size();
  auto [stop, problem] = std::from_chars(wanted.data(), end, number);
  // The whole text must be a number, so "2x" finds nothing, and neither does 0 or a number beyond
  // the list.
  if (problem != std::errc() || stop != end || number == 0 || number > entries.size()) {
    return nullptr;
  }
  // With five entries, "1" gives index 4, the newest, and "5" gives index 0.
  return &entries[entries.size() - number];
}

const SnapshotEntry* SnapshotToUndo(const std::vector<SnapshotEntry>& entries,
                                    const ModuleConfig& current) {
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    ConfigReadResult read = ReadSnapshot(*entry);
    if (!read.ok() || !ChangedValues(*read.config, current).empty()) return &*entry;
  }
  return nullptr;
}

std::optional<int64_t> ConfigTimeMs(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // The count of 6 does not prove that the final Z was there. Only when it matches does %n set
  // `used`, which otherwise stays 0, and comparing it with the length also refuses text after the
  // Z.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute,
                  &second, &used) != 6 ||
      used != static_cast<int>(text.size())) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                            std::chrono::day{unsigned(day)}};
  // Second 60 is let through for a leap second and counts as the first second of the next minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const auto time = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
  return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

std::vector<SettingsChangeMark> SettingsChangeMarks(const std::vector<SnapshotEntry>& entries,
                                                    const std::optional<ModuleConfig>& current) {
  std::vector<std::optional<ModuleConfig>> configs;
  for (const SnapshotEntry& entry : entries) configs.push_back(ReadSnapshot(entry).config);
  // The current configuration stands behind the last snapshot, so configs[i + 1] exists for every
  // entry.
  configs.push_back(current);
  std::vector<SettingsChangeMark> marks;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!configs[i]) continue;
    const std::optional<int64_t> time = ConfigTimeMs(configs[i]->saved_at);
    if (!time) continue;
    // A snapshot that cannot be read hides what came after the one before it.
    const std::optional<ModuleConfig>& after = configs[i + 1];
    SettingsChangeMark mark{
        *time, after ? ChangedValues(*configs[i], *after) : std::vector<std::string>{}};
    // An empty list of changes means two things: with a known successor nothing changed and the
    // mark is dropped, without one the change is unknown and the mark stays.
    if (after && mark.changes.empty()) continue;
    marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace tavro
