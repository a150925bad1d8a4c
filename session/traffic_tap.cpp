/*
 * Queues a session's traffic as time-stamped entries until Drain() takes them. Each observer call
 * builds an entry with its own copy of the bytes and passes it to Add(), which drops the oldest
 * entries once a limit is exceeded. Drain() empties the queue and reports such losses as one
 * leading mark.
 */
#include "session/traffic_tap.h"

#include <chrono>
#include <utility>

namespace tavro {

TrafficTap::TrafficTap(size_t max_entries, size_t max_bytes, Clock clock)
    : max_entries_(max_entries > 0 ? max_entries : 1),
      max_bytes_(max_bytes),
      clock_(clock ? std::move(clock) : Clock(&TrafficTap::NowMs)) {}

int64_t TrafficTap::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void TrafficTap::AddBytes(TrafficEntry::Kind kind, std::string_view bytes) {
  Add({.kind = kind, .bytes = std::string(bytes)});
}

void TrafficTap::OnSessionStarted(std::string_view address) {
  AddBytes(TrafficEntry::Kind::kSessionStarted, address);
}

void TrafficTap::OnSessionEnded(EndReason reason) {
  Add({.kind = TrafficEntry::Kind::kSessionEnded, .reason = reason});
}

void TrafficTap::OnLineSent(std::string_view line) {
  AddBytes(TrafficEntry::Kind::kSent, line);
}

void TrafficTap::OnLineReceived(std::string_view line, const DeviceState& /*state*/) {
  AddBytes(TrafficEntry::Kind::kReceived, line);
}

void TrafficTap::OnLineDropped(size_t length) {
  Add({.kind = TrafficEntry::Kind::kLineDropped, .count = length});
}

void TrafficTap::Add(TrafficEntry entry) {
  // The copy of the line is made by the caller before the lock: the link's threads hold a
  // lock of the link while they call, and the window drains under this one.
  std::lock_guard<std::mutex> guard(lock_);
  // Stamped under the lock, so queue order is also the order in which the clock was read.
  entry.time_ms = clock_();
  bytes_ += entry.bytes.size();
  entries_.push_back(std::move(entry));
  // The newest entry always stays, however long it is.
  while (entries_.size() > max_entries_ || (bytes_ > max_bytes_ && entries_.size() > 1)) {
    bytes_ -= entries_.front().bytes.size();
    // Only the latest loss keeps its time, while the count grows until the next drain.
    dropped_time_ms_ = entries_.front().time_ms;
    entries_.pop_front();
    ++dropped_;
  }
}

std::deque<TrafficEntry> TrafficTap::Drain() {
  std::deque<TrafficEntry> taken;
  uint64_t dropped = 0;
  int64_t dropped_time_ms = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.swap(entries_);
    bytes_ = 0;
    std::swap(dropped, dropped_);
    dropped_time_ms = dropped_time_ms_;
  }
  // With room for 3 entries, bytes to spare and 5 added, the result is a mark with count 2, timed
  // as the second entry, then entries 3 to 5. The mark comes on top of the entry limit.
  if (dropped > 0) {
    TrafficEntry mark;
    mark.kind = TrafficEntry::Kind::kEarlierDropped;
    mark.time_ms = dropped_time_ms;
    mark.count = dropped;
    taken.push_front(std::move(mark));
  }
  return taken;
}

size_t TrafficTap::Pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace tavro
