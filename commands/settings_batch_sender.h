#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/settings_batch.h"
#include "link/worker_set.h"

namespace tavro {

class DeviceLink;
class NoticeSink;

// A line of a batch that the module answered with "#ERR": the batch stopped after it.
struct RefusedLine {
  size_t number = 0;  // 1 for the batch's first line
  std::string text;   // as the send log keeps it: PIN and password values starred, no CR LF
};

// How far a write of prepared lines got: lines [0, sent) reached the socket, in order.
struct PreparedBatchResult {
  size_t total = 0;
  size_t sent = 0;
  bool cancelled = false;              // stopped by CancelPreparedLines
  bool link_lost = false;              // the session ended, or the socket took nothing
  std::optional<RefusedLine> refused;  // the module refused this line; nothing more was sent

  bool complete() const { return sent == total && !cancelled && !link_lost && !refused; }
};

// Hears a write of prepared lines as it goes, on the sender thread: copy what you need and
// return; never call back into the sender from here.
class PreparedBatchListener {
 public:
  virtual ~PreparedBatchListener() = default;
  // `sent` of `total` lines have reached the socket; `line` was the last.
  virtual void OnLineSent(size_t sent, size_t total, std::string_view line) = 0;
  // Once, when the write has ended, 150 ms after its last line.
  virtual void OnFinished(const PreparedBatchResult& result) = 0;
};

// The settings forms' changes: one line per settings entry, queued in the batch and sent by a
// worker thread 150 ms apart, followed by a parameter request. A "#ERR" from the module after a
// line and before the next goes out is its refusal of that line: the batch sends nothing more
// of its lines (the forms' batch still sends its parameter request, so that the page shows what
// the module really holds). The last batch sent is kept in
// the send log "NX_SEND.txt", with PIN and password values starred out.
//
// One batch at a time: a batch that arrives while another is still being sent is ignored, and
// so is one that arrives while no session runs (it could reach no module). A batch belongs to
// its session: when that ends, the sender stops at once (the link wakes its pauses).
class SettingsBatchSender {
 public:
  SettingsBatchSender(DeviceLink& link, NoticeSink& owner);
  ~SettingsBatchSender();
  SettingsBatchSender(const SettingsBatchSender&) = delete;
  SettingsBatchSender& operator=(const SettingsBatchSender&) = delete;

  // Owner thread: the forms' settings entries ("GTW,192.168.0.1;PIN,1234;..."), as the settings
  // pages hand them over.
  void AcceptBatch(std::string_view entries);

  // Owner thread: whole module lines prepared elsewhere (a module's configuration), sent as
  // the forms' settings are: through the batch, at most 15 lines a batch and as many batches as
  // needed, 150 ms between lines, also from one batch to the next, logged in the send log. No
  // parameter request follows and the owner is not told: the caller reads back what it needs.
  // Refused (false) while a batch runs, when no session runs, and when a line is empty, does not
  // end with CR LF or does not fit a slot.
  bool SendPreparedLines(std::vector<std::string> lines,
                         std::shared_ptr<PreparedBatchListener> listener);

  // Any thread: a write of prepared lines stops after the line in flight.
  void CancelPreparedLines() { cancel_ = true; }

  // Fills `batch` afresh with the entries of a page command (separated by ';', empty ones
  // skipped), one slot each.
  static void BuildBatch(std::string_view entries, SettingsBatch& batch);

  // Appends one slot for a settings entry ("GTW,192.168.0.1"). An unknown key, or a value that
  // cannot make a whole line, takes an empty slot; a full batch takes nothing more.
  static void QueueSettingLine(SettingsBatch& batch, std::string_view entry);

  // Joins the sender thread; the session must have ended first.
  void Shutdown();

  bool Running() const { return running_; }
  // The forms' batch under way (or the last one): lines that reached the socket, of all its lines.
  struct Progress {
    size_t sent = 0;
    size_t total = 0;
  };
  Progress FormProgress() const { return {form_sent_.load(), form_total_.load()}; }
  // The line of the last forms' batch that the module refused, if it refused one.
  std::optional<RefusedLine> FormRefusal() const;
  int QueuedLines() const;
  size_t RunningWorkers() const { return workers_.Running(); }

  // Folder of the send log; the current directory unless told otherwise, none when empty.
  void SetSendLogFolder(std::filesystem::path folder) { send_log_folder_ = std::move(folder); }

  static constexpr const char* kSendLogName = "NX_SEND.txt";

 private:
  std::filesystem::path SendLogPath() const;  // empty: no send log
  void BatchSender(uint64_t session, std::filesystem::path log_path);
  void PreparedSender(uint64_t session, std::filesystem::path log_path,
                      std::vector<std::string> lines,
                      std::shared_ptr<PreparedBatchListener> listener);

  DeviceLink& link_;
  NoticeSink& owner_;
  std::filesystem::path send_log_folder_ = ".";

  mutable std::mutex batch_lock_;
  SettingsBatch batch_{};  // guarded by batch_lock_
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<size_t> form_sent_{0};
  std::atomic<size_t> form_total_{0};
  std::optional<RefusedLine> form_refusal_;  // guarded by batch_lock_
  WorkerSet workers_;
};

}  // namespace tavro
