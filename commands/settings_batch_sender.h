#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "link/settings_batch.h"

namespace tavro {

class DeviceLink;

// The settings forms' changes: one line per settings entry, queued in the link's settings batch
// and sent by a worker thread 150 ms apart, followed by a parameter request. The last batch sent
// is kept in the send log "NX_SEND.txt", with PIN and password values starred out.
//
// One batch at a time: a batch that arrives while another is still being sent is ignored, and
// so is one that arrives while no session runs (it could reach no module).
class SettingsBatchSender {
 public:
  explicit SettingsBatchSender(DeviceLink& link);
  ~SettingsBatchSender();
  SettingsBatchSender(const SettingsBatchSender&) = delete;
  SettingsBatchSender& operator=(const SettingsBatchSender&) = delete;

  // Window thread: the text of a "SET1;" or "SET2;" page command after its ";".
  void AcceptBatch(std::string_view entries);

  // Appends one slot for a settings entry ("GTW,192.168.0.1"). An unknown key, or a value that
  // cannot make a whole line, takes an empty slot; a full batch takes nothing more.
  // The caller holds the link's state lock.
  static void QueueSettingLine(SettingsBatch& batch, std::string_view entry);

  // Lets a sender that is pausing notice at once that the session has ended.
  void WakeSender();

  // Folder of the send log; the current directory unless a test says otherwise.
  std::string send_log_folder = ".";

  static constexpr const char* kSendLogName = "NX_SEND.txt";

 private:
  struct Pacer;
  static int BatchSender(DeviceLink& link, std::string log_path, std::shared_ptr<Pacer> pacer);

  DeviceLink& link_;
  // Shared with the sender thread, which may outlive this object until the link joins it.
  std::shared_ptr<Pacer> pacer_;
};

}  // namespace tavro
