/*
 * Checks that Backoff grows its waits up to a cap with bounded jitter, starts over after Reset,
 * and varies with its seed.
 */
#include "mqtt/backoff.h"

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

using std::chrono::milliseconds;

TEST(Backoff, DoublesUpToTheLongestWithBoundedJitterAndResets) {
  Backoff backoff(milliseconds(1000), milliseconds(30000), 7);
  const long bases[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (long base : bases) {
    long wait = backoff.Next().count();
    EXPECT_GE(wait, base);
    // Jitter comes on top of the cap too: a base of 30000 allows waits up to 36000.
    EXPECT_LE(wait, base + base / 5);
  }
  backoff.Reset();
  EXPECT_LE(backoff.Next().count(), 1200);
}

TEST(Backoff, SeedsSpreadTheWaits) {
  std::set<long> first_waits;
  for (uint32_t seed = 0; seed < 20; ++seed) {
    Backoff backoff(milliseconds(5000), milliseconds(60000), seed);
    first_waits.insert(backoff.Next().count());
  }
  EXPECT_GT(first_waits.size(), 10u);
}

}  // namespace
}  // namespace tavro
