#include "commands/settings_batch_sender.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/device_link.h"
#include "link/leading_number.h"
#include "link/link_observer.h"
#include "link/log_masker.h"
#include "link/module_command_line.h"
#include "link/module_commands.h"
#include "link/module_replies.h"
#include "platform/file_creation.h"

namespace tavro {

namespace {

using std::chrono::milliseconds;
namespace word = module_command;

constexpr milliseconds kLineGap{150};
constexpr milliseconds kDoneDelay{2000};

struct SettingKey {
  std::string_view key;
  std::string_view head;
};

// INIT takes a number; every other key passes its value on as it came.
constexpr std::string_view kInitKey = "INIT,";
constexpr SettingKey kTextKeys[] = {
    {"PIN,", word::kPin},        {"PHN1,", word::kPhone1},  {"PHN2,", word::kPhone2},
    {"PHN3,", word::kPhone3},    {"ANP,", word::kApn},      {"HOST,", word::kHtclHost},
    {"PER,", word::kHtclPeriod}, {"PAS,", word::kPassword}, {"IP,", word::kIp},
    {"MAC,", word::kMac},        {"MSK,", word::kMask},     {"GTW,", word::kGateway},
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A decimal integer as the C library reads one; out-of-range values stop at the int limits.
int ReadDecimal(std::string_view text) {
  return static_cast<int>(std::clamp<int64_t>(LeadingInteger(text), INT_MIN, INT_MAX));
}

std::string BuildSettingLine(std::string_view entry) {
  if (StartsWith(entry, kInitKey)) {
    return ComposeModuleLine(word::kInit,
                             std::to_string(ReadDecimal(entry.substr(kInitKey.size()))));
  }
  for (const SettingKey& key : kTextKeys) {
    if (StartsWith(entry, key.key))
      return ComposeModuleLine(key.head, entry.substr(key.key.size()));
  }
  return {};
}

// The whole value of a secret is starred, commas and all, so no part of it is kept anywhere.
std::string Masked(std::string_view line) {
  std::string masked(line);
  MaskCommandLine(masked);
  return masked;
}

void WriteToSendLog(std::FILE* log, std::string_view line) {
  if (log == nullptr) return;
  std::string masked = Masked(line);
  std::fwrite(masked.data(), 1, masked.size(), log);
}

constexpr std::string_view kRefusalReply = module_reply::kRefusal;

// Hears the module while a batch goes out, for the batch's life. A "#ERR" that arrives after a
// line of the batch went out (or was on its way) and before the next one leaves refuses that
// line; the sender looks after each pause.
class RefusalWatch : public LinkObserver {
 public:
  explicit RefusalWatch(DeviceLink& link) : link_(link) { link_.AddObserver(this); }
  ~RefusalWatch() override { link_.RemoveObserver(this); }
  RefusalWatch(const RefusalWatch&) = delete;
  RefusalWatch& operator=(const RefusalWatch&) = delete;

  // Before the batch's line `number` (from 1) leaves: a quick answer may come in before the
  // send returns.
  void Sending(size_t number, std::string_view line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (refused_) return;
    in_flight_ = RefusedLine{number, Masked(line.substr(0, line.find_first_of("\r\n")))};
  }

  std::optional<RefusedLine> Refused() const {
    std::lock_guard<std::mutex> guard(lock_);
    return refused_;
  }

  void OnLineReceived(std::string_view line, const DeviceState&) override {
    if (!line.starts_with(kRefusalReply)) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (!refused_ && in_flight_) refused_ = in_flight_;
  }

 private:
  DeviceLink& link_;
  mutable std::mutex lock_;
  std::optional<RefusedLine> in_flight_;  // guarded
  std::optional<RefusedLine> refused_;    // guarded
};

}  // namespace

std::filesystem::path SettingsBatchSender::SendLogPath() const {
  return send_log_folder_.empty() ? std::filesystem::path() : send_log_folder_ / kSendLogName;
}

SettingsBatchSender::SettingsBatchSender(DeviceLink& link, NoticeSink& owner)
    : link_(link), owner_(owner) {}

SettingsBatchSender::~SettingsBatchSender() {
  Shutdown();
}

void SettingsBatchSender::Shutdown() {
  workers_.JoinAll();
}

std::optional<RefusedLine> SettingsBatchSender::FormRefusal() const {
  std::lock_guard<std::mutex> guard(batch_lock_);
  return form_refusal_;
}

int SettingsBatchSender::QueuedLines() const {
  std::lock_guard<std::mutex> guard(batch_lock_);
  return batch_.count;
}

void SettingsBatchSender::QueueSettingLine(SettingsBatch& batch, std::string_view entry) {
  if (batch.count >= SettingsBatch::kSlots) return;
  char* slot = batch.lines[batch.count++];
  std::memset(slot, 0, SettingsBatch::kSlotWidth);
  std::string line = BuildSettingLine(entry);
  static_assert(SettingsBatch::kSlotWidth >= kModuleLineBuffer);
  std::memcpy(slot, line.data(), line.size());
}

void SettingsBatchSender::BuildBatch(std::string_view entries, SettingsBatch& batch) {
  batch.Clear();
  size_t start = 0;
  while (start < entries.size()) {
    size_t end = std::min(entries.find(';', start), entries.size());
    if (end > start) QueueSettingLine(batch, entries.substr(start, end - start));
    start = end + 1;
  }
}

void SettingsBatchSender::AcceptBatch(std::string_view entries) {
  if (running_.exchange(true)) return;
  uint64_t session = link_.Session();
  bool queued = false;
  if (link_.IsUp()) {
    std::lock_guard<std::mutex> guard(batch_lock_);
    BuildBatch(entries, batch_);
    queued = batch_.count > 0;
  }
  if (!queued) {
    running_ = false;
    return;
  }
  std::filesystem::path log_path = SendLogPath();
  workers_.Start([this, session, log_path] { BatchSender(session, log_path); });
}

bool SettingsBatchSender::SendPreparedLines(std::vector<std::string> lines,
                                            std::shared_ptr<PreparedBatchListener> listener) {
  for (const std::string& line : lines) {
    if (line.size() < 2 || line.size() >= SettingsBatch::kSlotWidth ||
        line.compare(line.size() - 2, 2, "\r\n") != 0 || line.find('\0') != std::string::npos) {
      return false;
    }
  }
  if (lines.empty() || listener == nullptr || running_.exchange(true)) return false;
  uint64_t session = link_.Session();
  if (!link_.IsUp()) {
    running_ = false;
    return false;
  }
  cancel_ = false;
  std::filesystem::path log_path = SendLogPath();
  workers_.Start([this, session, log_path, lines = std::move(lines), listener]() mutable {
    PreparedSender(session, log_path, std::move(lines), std::move(listener));
  });
  return true;
}

void SettingsBatchSender::PreparedSender(uint64_t session, std::filesystem::path log_path,
                                         std::vector<std::string> lines,
                                         std::shared_ptr<PreparedBatchListener> listener) {
  std::FILE* log = log_path.empty() ? nullptr : platform::OpenForWriting(log_path);
  PreparedBatchResult result;
  result.total = lines.size();
  RefusalWatch watch(link_);
  bool up = link_.IsUp() && link_.Session() == session;
  for (size_t first = 0; first < lines.size() && up && !cancel_ && !result.refused;
       first += SettingsBatch::kSlots) {
    // One batch: the next (at most) 15 lines, sent slot by slot as the forms' batches are.
    int count = static_cast<int>(std::min<size_t>(SettingsBatch::kSlots, lines.size() - first));
    {
      std::lock_guard<std::mutex> guard(batch_lock_);
      batch_.Clear();
      for (int slot = 0; slot < count; ++slot) {
        std::memcpy(batch_.lines[slot], lines[first + slot].data(), lines[first + slot].size());
      }
      batch_.count = static_cast<uint8_t>(count);
    }
    for (int slot = 0; slot < count; ++slot) {
      if (cancel_) break;
      char line[SettingsBatch::kSlotWidth];
      {
        std::lock_guard<std::mutex> guard(batch_lock_);
        std::memcpy(line, batch_.lines[slot], sizeof(line));
      }
      line[sizeof(line) - 1] = '\0';
      watch.Sending(result.sent + 1, line);
      if (!link_.Send(line)) {
        up = false;
        break;
      }
      WriteToSendLog(log, line);
      ++result.sent;
      listener->OnLineSent(result.sent, result.total, line);
      up = link_.PauseWhileUp(session, kLineGap);
      if (!up) break;
      if ((result.refused = watch.Refused())) break;
    }
  }
  if (log != nullptr) std::fclose(log);
  {
    std::lock_guard<std::mutex> guard(batch_lock_);
    batch_.Clear();
  }
  result.cancelled = cancel_ && result.sent < result.total;
  result.link_lost = !up;
  running_ = false;
  listener->OnFinished(result);
}

void SettingsBatchSender::BatchSender(uint64_t session, std::filesystem::path log_path) {
  // A send log that cannot be written costs the record, never the settings.
  std::FILE* log = log_path.empty() ? nullptr : platform::OpenForWriting(log_path);
  auto stop_early = [&] {
    if (log != nullptr) std::fclose(log);
    std::lock_guard<std::mutex> guard(batch_lock_);
    batch_.Clear();
    running_ = false;
  };

  {
    // The page counts the lines that go out: the empty slots of refused entries do not.
    std::lock_guard<std::mutex> guard(batch_lock_);
    size_t total = 0;
    for (int slot = 0; slot < batch_.count; ++slot) total += batch_.lines[slot][0] != '\0' ? 1 : 0;
    form_sent_ = 0;
    form_total_ = total;
    form_refusal_.reset();
  }
  RefusalWatch watch(link_);
  std::optional<RefusedLine> refused;
  bool up = link_.IsUp() && link_.Session() == session;
  for (int slot = 0, number = 0; up && !refused; ++slot) {
    char line[SettingsBatch::kSlotWidth];
    {
      std::lock_guard<std::mutex> guard(batch_lock_);
      if (slot >= batch_.count) break;
      std::memcpy(line, batch_.lines[slot], sizeof(line));
    }
    line[sizeof(line) - 1] = '\0';
    if (line[0] != '\0') {
      watch.Sending(++number, line);
      if (link_.Send(line)) ++form_sent_;
      WriteToSendLog(log, line);
    }
    up = link_.PauseWhileUp(session, kLineGap);
    refused = watch.Refused();
  }
  if (!up) return stop_early();
  {
    std::lock_guard<std::mutex> guard(batch_lock_);
    form_refusal_ = refused;
  }

  link_.Send(word::kParameterRequest);
  WriteToSendLog(log, word::kParameterRequest);
  if (log != nullptr) std::fclose(log);
  {
    std::lock_guard<std::mutex> guard(batch_lock_);
    batch_.Clear();
  }
  link_.PauseWhileUp(session, kDoneDelay);
  // The page keeps its update cover up until the message below, so no new batch can be under
  // way before it; the next one may start as soon as the cover goes.
  running_ = false;
  owner_.Notify(OwnerNotice::kBatchDone);
}

}  // namespace tavro
