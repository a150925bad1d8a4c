/*
 * Sorts module lines into three slots and a raw backlog, and lets them out at a pace set per kind.
 * Add files a line by its text, NextDue tells the owner how long it may sleep, and TakeDue hands
 * out one line and stamps last_sent_, which both timing methods read. Several kinds can be due
 * together, so the owner calls TakeDue again until nothing comes.
 */
#include "mqtt/command_queue.h"

#include <utility>

#include "link/module_commands.h"

namespace tavro {

CommandQueue::Kind CommandQueue::KindOf(const std::string& line) {
  std::string_view text = line;
  if (text.starts_with(module_command::kRelay)) {
    text.remove_prefix(module_command::kRelay.size());
    // The comma is part of the match, so a relay number such as 10 is not taken for relay 1.
    if (text.starts_with("1,")) return kRelay1;
    if (text.starts_with("2,")) return kRelay2;
  }
  if (text.starts_with(module_command::kClock)) return kClockKind;
  return kRaw;
}

std::chrono::milliseconds CommandQueue::IntervalOf(Kind kind) {
  switch (kind) {
    case kRelay1:
    case kRelay2:
      return kRelaySwitchInterval;
    case kClockKind:
      return kClockInterval;
    default:
      return kRawInterval;
  }
}

CommandQueue::Added CommandQueue::Add(std::string line) {
  Kind kind = KindOf(line);
  if (kind == kRaw) {
    if (raw_.size() >= kLongestRawQueue) return Added::kQueueFull;
    raw_.push_back(std::move(line));
    return Added::kQueued;
  }
  bool replaced = latest_[kind].has_value();
  // Only the text changes, not last_sent_: a relay line sent at 0 ms and replaced at 300 and 700
  // ms still leaves at 1000 ms, with the last text.
  latest_[kind] = std::move(line);
  return replaced ? Added::kReplaced : Added::kQueued;
}

std::optional<CommandQueue::Clock::time_point> CommandQueue::NextDue() const {
  std::optional<Clock::time_point> first;
  auto consider = [&](Kind kind) {
    Clock::time_point due =
        last_sent_[kind] ? *last_sent_[kind] + IntervalOf(kind) : Clock::time_point::min();
    if (!first || due < *first) first = due;
  };
  for (int kind = kRelay1; kind <= kClockKind; ++kind) {
    if (latest_[kind]) consider(static_cast<Kind>(kind));
  }
  if (!raw_.empty()) consider(kRaw);
  return first;
}

std::optional<std::string> CommandQueue::TakeDue(Clock::time_point now) {
  auto due = [&](Kind kind) {
    return !last_sent_[kind] || now >= *last_sent_[kind] + IntervalOf(kind);
  };
  for (int index = kRelay1; index <= kClockKind; ++index) {
    Kind kind = static_cast<Kind>(index);
    if (latest_[kind] && due(kind)) {
      last_sent_[kind] = now;
      // The exchange empties the slot; a plain move would leave the optional holding a moved-from
      // string, and it would still count as waiting.
      return std::exchange(latest_[kind], std::nullopt);
    }
  }
  if (!raw_.empty() && due(kRaw)) {
    last_sent_[kRaw] = now;
    std::string line = std::move(raw_.front());
    raw_.pop_front();
    return line;
  }
  return std::nullopt;
}

bool CommandQueue::Empty() const {
  return !latest_[kRelay1] && !latest_[kRelay2] && !latest_[kClockKind] && raw_.empty();
}

}  // namespace tavro
