/*
 * Carries out a write plan and reports how it ended. StartConfigWrite hands the raw lines to the
 * session together with a ConfigWriteJob, which hears each line go out. When the batch is
 * complete, the job asks the module for its configuration, waits on the recorder and compares the
 * report with the file. The outcome gathers the plan, the batch result and the differences, and
 * its Text turns them into a message. The job holds the session by reference, so the session must
 * outlive it.
 */
#include "config/config_writer.h"

#include <algorithm>

#include "config/config_from_state.h"
#include "session/session.h"

namespace tavro {

namespace {

// One write: hears the batch sender, then reads back on the sender's thread, which the program
// joins when it closes (the end of the session wakes every wait).
class ConfigWriteJob : public PreparedBatchListener {
 public:
  ConfigWriteJob(Session& session, std::shared_ptr<ConfigRecorder> recorder, WritePlan plan,
                 ModuleConfig file, WriteChoice choice,
                 std::shared_ptr<ConfigWriteListener> listener, std::chrono::milliseconds timeout)
      : session_(session),
        recorder_(std::move(recorder)),
        file_(std::move(file)),
        choice_(choice),
        listener_(std::move(listener)),
        timeout_(timeout) {
    // Only the lines are kept from the plan. Their order must stay that of the lines sent, because
    // progress and the final text find a line by its position.
    outcome_.lines = std::move(plan.lines);
  }

  void OnLineSent(size_t sent, size_t total, std::string_view) override {
    // `sent` counts from 1, so the line that has just left is at sent - 1; a call with 0 would
    // index before the start.
    listener_->OnProgress(sent, total, outcome_.lines[sent - 1].Shown());
  }

  void OnFinished(const PreparedBatchResult& result) override {
    outcome_.batch = result;
    // Only a complete batch is read back. ReadBack returns early when it gets no answer, so OnDone
    // follows in every case and the listener always learns the end.
    if (result.complete()) ReadBack();
    listener_->OnDone(outcome_);
  }

 private:
  void ReadBack() {
    listener_->OnReadingBack();
    // Counted before the requests leave: answers may be in before the send returns.
    ConfigRecorder::Snapshot before = recorder_->Take();
    // The counters are asked for last because the recorder takes a table reading as complete only
    // when counters follow the table. A request that fails stops the ones after it.
    bool asked =
        session_.RequestParameters() && session_.RequestTable() && session_.RequestCounters();
    // The switches and the HTCL period come with the module's own state reports: after a write
    // of either, only a report that came after the write shows them.
    bool fresh_state = false;
    // The names must match the field names the plan gives its lines. If one were renamed only
    // there, an old state report would be accepted and the comparison could use values from before
    // the write.
    for (const PlannedLine& line : outcome_.lines) {
      fresh_state = fresh_state || line.field == "gsm_gprs.gsm_enabled" ||
                    line.field == "gsm_gprs.htcl_period";
    }
    // On this return read_back stays false, which Text reports as written but not confirmed.
    if (!asked || !recorder_->WaitForReadings(before, fresh_state, timeout_)) return;
    outcome_.read_back = true;
    ModuleConfig reported = ConfigFromDeviceState(recorder_->Take().record, true);
    // Compared under the same choice as the write, so groups the user left out do not count as
    // differences.
    outcome_.differences = ReadBackDifferences(file_, reported, choice_);
  }

  Session& session_;
  std::shared_ptr<ConfigRecorder> recorder_;
  ModuleConfig file_;
  WriteChoice choice_;
  std::shared_ptr<ConfigWriteListener> listener_;
  std::chrono::milliseconds timeout_;
  ConfigWriteOutcome outcome_;
};

// Lists lines [from, to) under their numbers in the whole plan, counted from 1, so a line keeps
// its number whichever heading it appears under.
std::string LineList(const std::vector<PlannedLine>& lines, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) {
    text += "\n  " + std::to_string(i + 1) + ". " + lines[i].Shown();
  }
  return text;
}

}  // namespace

std::string ConfigWriteOutcome::Text() const {
  const size_t total = lines.size();
  if (batch.refused) {
    // The refused line reached the module; nothing after it was sent.
    const size_t number = batch.refused->number;
    std::string text = "Write refused: the module answered line " + std::to_string(number) +
                       " of " + std::to_string(total) + " with #ERR; nothing after it was sent.";
    if (number > 1) text += "\nWritten:" + LineList(lines, 0, number - 1);
    text += "\nRefused:" + LineList(lines, number - 1, std::min(number, total));
    if (number < total) text += "\nNot written:" + LineList(lines, number, total);
    return text;
  }
  if (!batch.complete()) {
    std::string text =
        batch.cancelled
            ? "Cancelled: " + std::to_string(batch.sent) + " of " + std::to_string(total) +
                  " lines were written."
            : "The connection to the module was lost: " + std::to_string(batch.sent) + " of " +
                  std::to_string(total) + " lines reached the module's socket.";
    if (batch.sent > 0) text += "\nWritten:" + LineList(lines, 0, batch.sent);
    if (batch.sent < total) text += "\nNot written:" + LineList(lines, batch.sent, total);
    return text;
  }
  if (!read_back) {
    return "All " + std::to_string(total) +
           " lines were written, but the module did not report its configuration back in time: "
           "nothing is confirmed.";
  }
  // Tested after read_back, since an empty list also results when nothing was compared.
  if (differences.empty()) return "Result: written and confirmed";
  std::string text = "Result: written, but the module reports differently:";
  for (const DiffRow& row : differences) {
    text += "\n  " + row.label + ": the module has \"" + row.current + "\", the file \"" +
            row.file + "\"";
  }
  return text;
}

bool StartConfigWrite(Session& session, std::shared_ptr<ConfigRecorder> recorder, WritePlan plan,
                      ModuleConfig file, WriteChoice choice,
                      std::shared_ptr<ConfigWriteListener> listener,
                      std::chrono::milliseconds read_back_timeout) {
  std::vector<std::string> lines;
  // Copied out before the plan is moved into the job: the session needs the raw text to send, the
  // job needs the planned lines for their display form.
  for (const PlannedLine& line : plan.lines) lines.push_back(line.line);
  auto job = std::make_shared<ConfigWriteJob>(session, std::move(recorder), std::move(plan),
                                              std::move(file), choice, std::move(listener),
                                              read_back_timeout);
  return session.SendPreparedLines(std::move(lines), std::move(job));
}

}  // namespace tavro
