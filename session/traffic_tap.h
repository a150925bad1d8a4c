#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "session/module_news.h"

namespace tavro {

// One thing the traffic console shows: a line either way, or a mark.
struct TrafficEntry {
  enum class Kind : uint8_t {
    kSent,            // `bytes`: the line as sent, CR LF included
    kReceived,        // `bytes`: the line as the splitter cut it, CR LF included
    kSessionStarted,  // `bytes`: the module's address
    kSessionEnded,    // `reason`
    kLineDropped,     // `count`: length of an over-long line the splitter dropped
    kEarlierDropped,  // `count`: entries that went before anyone took them
  };

  Kind kind = Kind::kReceived;
  int64_t time_ms = 0;  // when it arrived: milliseconds since the epoch, system clock
  std::string bytes;
  uint64_t count = 0;
  EndReason reason = EndReason::kUser;
};

// Collects the link's traffic for a window that takes it in batches (Drain), so that a module
// talking at full speed costs the window one call per batch rather than one per line.
//
// The queue is bounded: it keeps the newest `max_entries` entries and at most `max_bytes` bytes
// of line text; older entries go, and the next batch begins with one kEarlierDropped entry that
// counts them. Thread-safe: the link's threads add, any thread drains.
class TrafficTap : public ModuleNews {
 public:
  static constexpr size_t kMaxEntries = 20000;
  // Keeps a module that sends nothing but long lines from filling memory before the
  // entry count is reached.
  static constexpr size_t kMaxBytes = size_t{4} << 20;

  using Clock = std::function<int64_t()>;

  explicit TrafficTap(size_t max_entries = kMaxEntries, size_t max_bytes = kMaxBytes,
                      Clock clock = {});

  // ModuleNews
  void OnSessionStarted(std::string_view address) override;
  void OnSessionEnded(EndReason reason) override;
  void OnLineSent(std::string_view line) override;
  void OnLineReceived(std::string_view line, const DeviceState& state) override;
  void OnLineDropped(size_t length) override;

  // Takes everything collected so far, oldest first.
  std::deque<TrafficEntry> Drain();

  // Entries waiting to be drained (a kEarlierDropped mark not counted).
  size_t Pending() const;

  // Milliseconds since the epoch on the system clock.
  static int64_t NowMs();

 private:
  void Add(TrafficEntry entry);
  void AddBytes(TrafficEntry::Kind kind, std::string_view bytes);

  const size_t max_entries_;
  const size_t max_bytes_;
  const Clock clock_;

  mutable std::mutex lock_;
  std::deque<TrafficEntry> entries_;  // guarded
  size_t bytes_ = 0;                  // guarded: sum of entries_[i].bytes.size()
  uint64_t dropped_ = 0;              // guarded: entries gone since the last Drain
  int64_t dropped_time_ms_ = 0;       // guarded: when the newest of them arrived
};

}  // namespace tavro
