/*
 * Takes the recorder's record before a settings batch, turns it into a configuration, stores it
 * and remembers how that went. The two static tests read command lines: one tells whether a raw
 * line alters settings, the other whether a batch carries secrets, which decides if the snapshot
 * includes them. The lock covers only the remembered outcome, so the storing runs outside it.
 */
#include "config/snapshot_keeper.h"

#include <chrono>

#include "config/config_from_state.h"
#include "link/module_commands.h"

namespace tavro {

bool SnapshotKeeper::ChangesSettings(std::string_view line) {
  if (!line.starts_with("$NX,")) return false;
  if (line.find(",SET,") != std::string_view::npos) return true;
  // The last two characters of the constant are left out, so a line matches whatever follows the
  // rest.
  if (line.starts_with(module_command::kDefaults.substr(0, module_command::kDefaults.size() - 2)) ||
      line.starts_with(module_command::kInit)) {
    return true;
  }
  return line.starts_with(module_command::kTable) &&
         !line.starts_with(
             module_command::kTableRequest.substr(0, module_command::kTableRequest.size() - 2));
}

bool SnapshotKeeper::WritesFileSecrets(const SettingsChange& change) {
  // A change that names no lines counts as writing no secrets, so its snapshot is made without
  // them.
  if (!change.prepared || change.lines == nullptr) return false;
  for (const std::string& line : *change.lines) {
    for (std::string_view head : module_command::kSecretHeads) {
      if (line.starts_with(head)) return true;
    }
  }
  return false;
}

void SnapshotKeeper::BeforeSettingsChange(const SettingsChange& change) {
  const ConfigRecorder::Snapshot read = recorder_->Take();
  Outcome outcome;
  if (!read.parameters_read() || !read.table_read()) {
    outcome.problem =
        "no snapshot was kept: the module's settings and event table had not been read yet";
  } else {
    ModuleConfig config = ConfigFromDeviceState(read.record, WritesFileSecrets(change),
                                                ConfigTimeText(std::chrono::system_clock::now()));
    outcome.serial = config.serial_number;
    std::string error;
    outcome.kept = store_.Keep(config, &outcome.name, &error);
    if (!outcome.kept) outcome.problem = "no snapshot was kept: " + error;
  }
  std::lock_guard<std::mutex> guard(lock_);
  last_ = std::move(outcome);
}

SnapshotKeeper::Outcome SnapshotKeeper::last() const {
  std::lock_guard<std::mutex> guard(lock_);
  return last_;
}

}  // namespace tavro
