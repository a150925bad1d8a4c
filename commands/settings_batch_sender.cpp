#include "commands/settings_batch_sender.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "commands/module_command_line.h"
#include "link/device_link.h"

namespace tavro {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLineGap{150};
constexpr milliseconds kDoneDelay{2000};
// A pause also looks at the session this often, for the ends that nobody signals (the receive
// thread's own end, the watchdog, program shutdown).
constexpr milliseconds kPauseSlice{20};

constexpr const char* kParameterRequest = "$NX,PAR\r\n";

struct SettingKey {
  std::string_view key;
  std::string_view head;
};

// INIT takes a number; every other key passes its value on as it came.
constexpr std::string_view kInitKey = "INIT,";
constexpr std::string_view kInitHead = "$NX,INIT,";
constexpr SettingKey kTextKeys[] = {
    {"PIN,", "$NX,PIN,SET,"},      {"PHN1,", "$NX,PHN,1,SET,"}, {"PHN2,", "$NX,PHN,2,SET,"},
    {"PHN3,", "$NX,PHN,3,SET,"},   {"ANP,", "$NX,GPRS,SET,"},   {"HOST,", "$NX,HTCL,SET,"},
    {"PER,", "$NX,HTCL,PER,SET,"}, {"PAS,", "$NX,PAS,SET,"},    {"IP,", "$NX,IP,SET,"},
    {"MAC,", "$NX,MAC,SET,"},      {"MSK,", "$NX,MSK,SET,"},    {"GTW,", "$NX,GTW,SET,"},
};

// Lines whose value is a secret: the send log shows one '*' per character of it.
constexpr std::string_view kSecretHeads[] = {"$NX,PIN,SET,", "$NX,PAS,SET,"};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reads a decimal integer the way the C library's conversion does: leading blanks and a sign,
// up to the first other character, 0 without digits. Out-of-range values stop at the int limits.
int ReadDecimal(std::string_view text) {
  std::string copy(text);
  long value = std::strtol(copy.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

std::string BuildSettingLine(std::string_view entry) {
  if (StartsWith(entry, kInitKey)) {
    return ComposeModuleLine(kInitHead, std::to_string(ReadDecimal(entry.substr(kInitKey.size()))));
  }
  for (const SettingKey& key : kTextKeys) {
    if (StartsWith(entry, key.key))
      return ComposeModuleLine(key.head, entry.substr(key.key.size()));
  }
  return {};
}

void WriteToSendLog(std::FILE* log, std::string_view line) {
  if (log == nullptr) return;
  for (std::string_view head : kSecretHeads) {
    if (!StartsWith(line, head)) continue;
    // The whole value is starred, commas and all, so no part of the secret reaches the file.
    size_t value_end = line.size();
    if (line.size() >= head.size() + 2 && line.substr(line.size() - 2) == "\r\n") value_end -= 2;
    std::string masked(line);
    std::fill(masked.begin() + head.size(), masked.begin() + value_end, '*');
    std::fwrite(masked.data(), 1, masked.size(), log);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), log);
}

}  // namespace

struct SettingsBatchSender::Pacer {
  std::condition_variable wake;

  // Waits `length`, or less when the session ends. Holds the state lock only while it looks.
  void Pause(DeviceLink& link, milliseconds length) {
    auto deadline = std::chrono::steady_clock::now() + length;
    std::unique_lock<std::mutex> guard(link.state_lock);
    while (link.link_up != 0) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return;
      wake.wait_until(guard, std::min(deadline, now + kPauseSlice));
    }
  }
};

SettingsBatchSender::SettingsBatchSender(DeviceLink& link)
    : link_(link), pacer_(std::make_shared<Pacer>()) {}

SettingsBatchSender::~SettingsBatchSender() {
  WakeSender();
}

void SettingsBatchSender::WakeSender() {
  pacer_->wake.notify_all();
}

void SettingsBatchSender::QueueSettingLine(SettingsBatch& batch, std::string_view entry) {
  if (batch.count >= SettingsBatch::kSlots) return;
  char* slot = batch.lines[batch.count++];
  std::memset(slot, 0, SettingsBatch::kSlotWidth);
  std::string line = BuildSettingLine(entry);
  static_assert(SettingsBatch::kSlotWidth >= kModuleLineBuffer);
  std::memcpy(slot, line.data(), line.size());
}

void SettingsBatchSender::AcceptBatch(std::string_view entries) {
  if (link_.batch_running.exchange(true)) return;
  bool queued = false;
  {
    std::lock_guard<std::mutex> guard(link_.state_lock);
    if (link_.link_up != 0) {
      link_.batch.Clear();
      size_t start = 0;
      while (start < entries.size()) {
        size_t end = std::min(entries.find(';', start), entries.size());
        if (end > start) QueueSettingLine(link_.batch, entries.substr(start, end - start));
        start = end + 1;
      }
      queued = link_.batch.count > 0;
    }
  }
  if (!queued) {
    link_.batch_running = false;
    return;
  }
  std::string log_path = send_log_folder + "/" + kSendLogName;
  link_.workers().Start(
      [&link = link_, log_path, pacer = pacer_] { BatchSender(link, log_path, pacer); });
}

int SettingsBatchSender::BatchSender(DeviceLink& link, std::string log_path,
                                     std::shared_ptr<Pacer> pacer) {
  // A send log that cannot be written costs the record, never the settings.
  std::FILE* log = std::fopen(log_path.c_str(), "wb");
  auto stop_early = [&] {
    if (log != nullptr) std::fclose(log);
    link.batch_running = false;
    return 0;
  };

  for (int slot = 0;; ++slot) {
    char line[SettingsBatch::kSlotWidth];
    {
      std::lock_guard<std::mutex> guard(link.state_lock);
      if (slot >= link.batch.count) break;
      if (link.link_up == 0) return stop_early();
      std::memcpy(line, link.batch.lines[slot], sizeof(line));
    }
    line[sizeof(line) - 1] = '\0';
    if (line[0] != '\0') {
      link.module_socket.Send(line);
      WriteToSendLog(log, line);
    }
    pacer->Pause(link, kLineGap);
  }

  {
    std::lock_guard<std::mutex> guard(link.state_lock);
    if (link.link_up == 0) return stop_early();
  }
  link.module_socket.Send(kParameterRequest);
  WriteToSendLog(log, kParameterRequest);
  if (log != nullptr) std::fclose(log);

  {
    std::lock_guard<std::mutex> guard(link.state_lock);
    link.batch.Clear();
  }
  pacer->Pause(link, kDoneDelay);
  // The page keeps its update cover up until the message below, so no new batch can be under
  // way before it; the next one may start as soon as the cover goes.
  link.batch_running = false;
  link.host().SendMessage(WM_BATCH_DONE);
  return 1;
}

}  // namespace tavro
