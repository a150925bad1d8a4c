/*
 * Computes the wait before each reconnect attempt; the attempt count and the random state carry
 * over between calls.
 */
#include "mqtt/backoff.h"

#include <algorithm>

namespace tavro {

Backoff::Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest, uint32_t seed)
    : first_(first), longest_(longest), random_(seed * 2654435761u + 1) {}

std::chrono::milliseconds Backoff::Next() {
  auto base = first_;
  for (int i = 0; i < attempt_ && base < longest_; ++i) base *= 2;
  base = std::min(base, longest_);
  if (attempt_ < 30) ++attempt_;
  random_ = random_ * 1664525u + 1013904223u;  // enough randomness for spreading
  // A base of 1000 ms gets 0 to 200 ms extra; one below 5 ms gets none.
  auto jitter = base.count() / 5 == 0 ? 0 : (random_ >> 8) % (base.count() / 5 + 1);
  return base + std::chrono::milliseconds(jitter);
}

}  // namespace tavro
