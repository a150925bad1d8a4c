#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config_json.h"
#include "config/module_config.h"

namespace tavro {

// One kept configuration of a module.
struct SnapshotEntry {
  std::string name;  // "2026-12-16T17-55-01Z": the time it was kept, UTC, as a file name allows
  std::filesystem::path path;
};

// The module's configuration as read just before each settings change, kept per module serial
// number as configuration files (the same format and checks), each readable by its owner only, in
// folders of the user's own: FOLDER/SERIAL/NAME.json. The newest
// kKeptPerModule of each module are kept; a configuration equal to the module's newest snapshot
// is not kept again.
class SnapshotStore {
 public:
  explicit SnapshotStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // "snapshots" in the user's data folder (platform::UserDataFolder).
  static SnapshotStore ForUser();

  // Keeps `config`, whose saved_at says when (ConfigTimeText); *name receives the snapshot's
  // name (the newest one's, when that holds the same). False, with *error, when it could not
  // be written.
  bool Keep(const ModuleConfig& config, std::string* name, std::string* error) const;

  // The snapshots of the module with `serial`, oldest first.
  std::vector<SnapshotEntry> List(const std::string& serial) const;

  const std::filesystem::path& folder() const { return folder_; }

  static constexpr size_t kKeptPerModule = 100;

  // The folder name of a serial number: its letters, digits, '-' and '_', others as '_'.
  static std::string FolderName(const std::string& serial);

 private:
  std::filesystem::path folder_;
};

// Reads and checks a snapshot as any configuration file.
ConfigReadResult ReadSnapshot(const SnapshotEntry& entry);

// The rows that differ between two configurations (groups of `after`), for people:
// "APN: \"internet\" -> \"m2m\"". Secrets compare only when both hold them and show starred.
std::vector<std::string> ChangedValues(const ModuleConfig& before, const ModuleConfig& after);

// Chooses a snapshot from `entries` (oldest first) by what a user typed: its name, or its number
// counted from the newest (1). Null when none fits.
const SnapshotEntry* FindSnapshot(const std::vector<SnapshotEntry>& entries,
                                  const std::string& wanted);

// The snapshot an undo writes back: the newest whose settings differ from `current` (a batch may
// have changed nothing), or a newest one that cannot be read, so that its fault is told. Null
// when the module holds what every snapshot holds.
const SnapshotEntry* SnapshotToUndo(const std::vector<SnapshotEntry>& entries,
                                    const ModuleConfig& current);

// A settings change as the history marks it: when it was made and what it changed.
struct SettingsChangeMark {
  int64_t time_ms = 0;               // since the epoch: when the snapshot before it was kept
  std::vector<std::string> changes;  // ChangedValues; empty when what came after is unknown
  bool operator==(const SettingsChangeMark&) const = default;
};

// One mark per snapshot (oldest first) that can be read and bears a time: what changed is what
// differs in the next snapshot, or for the newest in `current` (the module as read now, when
// known). A snapshot after which nothing changed gives no mark.
std::vector<SettingsChangeMark> SettingsChangeMarks(const std::vector<SnapshotEntry>& entries,
                                                    const std::optional<ModuleConfig>& current);

// "2026-12-16T17:55:01Z" as milliseconds since the epoch; nothing for any other text.
std::optional<int64_t> ConfigTimeMs(const std::string& text);

}  // namespace tavro
