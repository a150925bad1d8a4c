#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace tavro {

// The commands waiting for one module, and the pace they leave at. A flood of commands on the
// broker becomes a few module lines:
//  - each relay holds one waiting line, the newest state winning, and switches at most once per
//    kRelaySwitchInterval;
//  - the clock holds one waiting line, the newest winning, set at most once per kClockInterval;
//  - other (raw) lines wait in order, at most kLongestRawQueue of them, one per kRawInterval.
// What kind a line is follows from the line itself, so a raw relay line is paced as a relay.
// Not thread-safe: its owner guards it.
class CommandQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // A relay is a contact switching a load: switched faster it chatters, wears and stresses what
  // hangs on it, and the module's status shows a relay's state only about once a second anyway.
  static constexpr std::chrono::milliseconds kRelaySwitchInterval{1000};
  // The module's clock counts whole seconds: setting it twice within one changes nothing.
  static constexpr std::chrono::milliseconds kClockInterval{1000};
  // The gap the settings batch leaves between its lines, which the module is known to keep up
  // with.
  static constexpr std::chrono::milliseconds kRawInterval{150};
  static constexpr size_t kLongestRawQueue = 8;

  enum class Added { kQueued, kReplaced, kQueueFull };

  // `line` is a whole module line, CR LF included.
  Added Add(std::string line);
  // The line that is due first at `now`, taken off the queue (its kind's interval starts now);
  // nothing when no line is due.
  std::optional<std::string> TakeDue(Clock::time_point now);
  // When the first waiting line falls due; nothing when none waits.
  std::optional<Clock::time_point> NextDue() const;
  bool Empty() const;

 private:
  enum Kind { kRelay1, kRelay2, kClockKind, kRaw, kKinds };
  static Kind KindOf(const std::string& line);
  static std::chrono::milliseconds IntervalOf(Kind kind);

  std::array<std::optional<std::string>, kClockKind + 1> latest_;  // relays and clock
  std::deque<std::string> raw_;
  std::array<std::optional<Clock::time_point>, kKinds> last_sent_;
};

}  // namespace tavro
