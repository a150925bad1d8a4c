#pragma once

namespace tavro {

// How much time the History plot shows. The spans but "all" end at the newest sample or now,
// whichever is later.
enum class HistorySpan { kLast5Minutes, kLastHour, kLastDay, kAll };

// The length of a span ending now; none for "all".
constexpr double SecondsOf(HistorySpan span) {
  switch (span) {
    case HistorySpan::kLast5Minutes:
      return 5 * 60;
    case HistorySpan::kLastHour:
      return 60 * 60;
    case HistorySpan::kLastDay:
      return 24 * 60 * 60;
    case HistorySpan::kAll:
      break;
  }
  return 0;
}

}  // namespace tavro
