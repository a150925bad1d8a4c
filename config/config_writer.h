#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "commands/settings_batch_sender.h"
#include "config/config_diff.h"
#include "config/config_recorder.h"
#include "config/module_config.h"
#include "config/write_plan.h"

namespace tavro {

class Session;

// How a write of a configuration ended.
struct ConfigWriteOutcome {
  std::vector<PlannedLine> lines;  // the plan
  PreparedBatchResult batch;       // lines [0, batch.sent) reached the socket
  bool read_back = false;          // the module reported its parameters and table afterwards
  std::vector<DiffRow> differences;

  // Every line went out and the module reports the file's values in the written groups.
  bool confirmed() const { return batch.complete() && read_back && differences.empty(); }
  // For people: "Result: written and confirmed", what the module reports differently, or which
  // lines reached the module and which were not written.
  std::string Text() const;
};

// Hears a write as it goes; calls come on the sender thread (copy and return).
class ConfigWriteListener {
 public:
  virtual ~ConfigWriteListener() = default;
  // `sent` of `total` lines have reached the socket; `shown` is the last, secrets starred.
  virtual void OnProgress(size_t sent, size_t total, const std::string& shown) = 0;
  // Every line went out; the module is being asked for its configuration.
  virtual void OnReadingBack() = 0;
  virtual void OnDone(const ConfigWriteOutcome& outcome) = 0;
};

// Writes a file's configuration to the connected module through the settings batch, then asks
// the module for its parameters and table and compares them with the file in the groups that
// were written. The module's answer is awaited at most `read_back_timeout`.
//
// Returns false, and writes nothing, when the batch sender is busy or no session runs.
bool StartConfigWrite(Session& session, std::shared_ptr<ConfigRecorder> recorder, WritePlan plan,
                      ModuleConfig file, WriteChoice choice,
                      std::shared_ptr<ConfigWriteListener> listener,
                      std::chrono::milliseconds read_back_timeout = std::chrono::seconds(10));

}  // namespace tavro
