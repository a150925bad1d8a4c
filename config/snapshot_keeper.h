#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "config/config_recorder.h"
#include "config/snapshot_store.h"
#include "session/session.h"

namespace tavro {

// Keeps the module's configuration as read in a SnapshotStore before every settings batch of
// the session it watches (Session::SetSettingsWatcher), so that the change can be undone.
//
// The PIN and the module password are kept only when the batch writes them from a
// configuration file, which the user keeps with its secrets (the snapshot then holds the values
// being replaced, in a file its owner alone can read). Never when the forms change them, and
// never for any other batch.
//
// Nothing is kept before the module's parameters and event table have been read: a snapshot
// must hold the whole configuration to bring it back.
class SnapshotKeeper : public SettingsChangeWatcher {
 public:
  SnapshotKeeper(std::shared_ptr<ConfigRecorder> recorder, SnapshotStore store)
      : recorder_(std::move(recorder)), store_(std::move(store)) {}

  void BeforeSettingsChange(const SettingsChange& change) override;

  // How the last batch went: the snapshot kept before it, or why there is none.
  struct Outcome {
    bool kept = false;
    std::string serial;
    std::string name;     // of the snapshot
    std::string problem;  // for people, when nothing was kept
  };
  Outcome last() const;
  const SnapshotStore& store() const { return store_; }

  // Whether a batch writes the PIN or the module password from a configuration file.
  static bool WritesFileSecrets(const SettingsChange& change);
  // Whether a raw line changes what a configuration file holds: a setting, the event table, or
  // everything at once (defaults, INIT). Such a line is no batch: whoever sends it keeps the
  // snapshot itself (BeforeSettingsChange with no change named).
  static bool ChangesSettings(std::string_view line);

 private:
  std::shared_ptr<ConfigRecorder> recorder_;
  SnapshotStore store_;
  mutable std::mutex lock_;
  Outcome last_;
};

}  // namespace tavro
