// The server's count of connections: per address and in all, idle ones let go for new ones.
#include "web/connection_limits.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tavro::web {
namespace {

// A connection as the limits see it: evicting it closes it, which gives its slot back.
struct FakeConnection : Evictable {
  std::optional<ConnectionSlot> slot;
  int evicted = 0;
  void Evict() override {
    ++evicted;
    slot.reset();
  }
};

std::shared_ptr<FakeConnection> Admitted(ConnectionLimits& limits, const std::string& address) {
  auto connection = std::make_shared<FakeConnection>();
  connection->slot = limits.Admit(address);
  return connection->slot ? connection : nullptr;
}

TEST(ConnectionLimits, AtALimitTheOldestIdleConnectionMakesRoomAndBusyOnesAreKept) {
  ConnectionLimits limits(4, 2);
  auto a1 = Admitted(limits, "10.0.0.1"), a2 = Admitted(limits, "10.0.0.1");
  ASSERT_TRUE(a1 && a2);
  // Both of the address's connections are working on requests: a third is refused.
  EXPECT_FALSE(Admitted(limits, "10.0.0.1"));
  EXPECT_EQ(limits.CountOf("10.0.0.1"), 2u);
  // One waits for its next request: the address's new connection takes its place.
  a2->slot->Idle(a2);
  a1->slot->Idle(a1);
  auto a3 = Admitted(limits, "10.0.0.1");
  ASSERT_TRUE(a3);
  EXPECT_EQ(a2->evicted, 0);
  EXPECT_EQ(a1->evicted, 1);  // the oldest
  a2->slot->Busy();
  EXPECT_FALSE(Admitted(limits, "10.0.0.1"));

  // In all: other addresses fill the rest; then the oldest idle one of anybody goes.
  auto b1 = Admitted(limits, "10.0.0.2"), c1 = Admitted(limits, "10.0.0.3");
  ASSERT_TRUE(b1 && c1);
  EXPECT_EQ(limits.Count(), 4u);
  EXPECT_FALSE(Admitted(limits, "10.0.0.4"));
  c1->slot->Idle(c1);
  b1->slot->Idle(b1);
  auto d1 = Admitted(limits, "10.0.0.4");
  ASSERT_TRUE(d1);
  EXPECT_EQ(b1->evicted, 1);
  EXPECT_EQ(c1->evicted, 0);
  EXPECT_EQ(limits.Count(), 4u);

  // Out of descriptors: the oldest idle connection goes, none when none is idle.
  EXPECT_TRUE(limits.EvictOldestIdle());
  EXPECT_EQ(c1->evicted, 1);
  EXPECT_FALSE(limits.EvictOldestIdle());

  // A connection that ends gives its slot back; a moved slot is counted once.
  ConnectionSlot moved = std::move(*d1->slot);
  d1->slot.reset();
  EXPECT_EQ(limits.Count(), 3u);
  { ConnectionSlot gone = std::move(moved); }
  EXPECT_EQ(limits.Count(), 2u);
  EXPECT_EQ(limits.CountOf("10.0.0.4"), 0u);
}

TEST(ConnectionLimits, SlotsOutlivingTheServerAreHarmless) {
  std::optional<ConnectionSlot> slot;
  {
    ConnectionLimits limits(2, 2);
    slot = limits.Admit("10.0.0.1");
    ASSERT_TRUE(slot);
  }
  slot->Idle({});
  slot.reset();
}

TEST(ConnectionLimits, LimitsLeaveRoomWithinTheDescriptorTable) {
  struct Case {
    size_t descriptors, most, per_address;
  };
  const Case cases[] = {{64, 32, 16}, {1024, 960, 480}, {65536, 16384, 512}, {10, 8, 4}};
  for (const Case& c : cases) {
    auto [most, per_address] = ConnectionLimits::ForDescriptors(c.descriptors);
    EXPECT_EQ(most, c.most) << c.descriptors;
    EXPECT_EQ(per_address, c.per_address) << c.descriptors;
  }
}

}  // namespace
}  // namespace tavro::web
