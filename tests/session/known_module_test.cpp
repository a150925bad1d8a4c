#include "session/known_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tavro {
namespace {

// A tick's reading as the link hands it over: the row is in its mailbox, marked.
DeviceState WithRow(DeviceState reading, int slot, const char* text) {
  std::strncpy(reading.event_slot[slot].row_text, text,
               sizeof(reading.event_slot[slot].row_text) - 1);
  reading.event_slot[slot].row_changed = 1;
  return reading;
}

TEST(KnownModule, NothingReadMeansNothingMarked) {
  KnownModule model;
  DeviceState status;
  status.reported = DeviceState::kReportedStates;
  status.relay[0] = 1;
  model.Take(status);
  const DeviceState whole = model.Whole(status);
  EXPECT_FALSE(model.settings_read());
  EXPECT_FALSE(model.table_read());
  EXPECT_EQ(whole.settings_changed, 0);
  EXPECT_EQ(whole.table_reset, 0);
  EXPECT_EQ(whole.relay[0], 1);
  EXPECT_EQ(whole.reported, DeviceState::kReportedStates);
  for (const EventSlot& slot : whole.event_slot) {
    EXPECT_EQ(slot.row_changed, 0);
    EXPECT_EQ(slot.counter_changed, 0);
  }
}

TEST(KnownModule, SettingsRowsAndCountersOutliveTheTickThatBroughtThem) {
  KnownModule model;
  DeviceState first;
  std::strcpy(first.phone[1], "+79001234567");
  first.gprs_enabled = 1;
  first.settings_changed = 1;
  first.event_slot[4].counter = 7;
  first.event_slot[4].counter_changed = 1;
  model.Take(WithRow(first, 2, "3,1,T,10,1,1,0\r\n"));

  // Later ticks bring neither: the record keeps the values, the mailbox is empty.
  DeviceState later = first;
  later.settings_changed = 0;
  later.event_slot[2] = EventSlot{};
  later.event_slot[4].counter_changed = 0;
  model.Take(later);
  model.Take(later);

  // The record keeps the values; the rows come from what the session kept.
  const DeviceState whole = model.Whole(later);
  EXPECT_TRUE(model.settings_read());
  EXPECT_TRUE(model.table_read());
  EXPECT_EQ(whole.settings_changed, 1);
  EXPECT_STREQ(whole.phone[1], "+79001234567");
  EXPECT_EQ(whole.gprs_enabled, 1);
  EXPECT_STREQ(whole.event_slot[2].row_text, "3,1,T,10,1,1,0\r\n");
  EXPECT_EQ(whole.event_slot[2].row_changed, 1);
  EXPECT_EQ(whole.event_slot[3].row_changed, 0);
  EXPECT_EQ(whole.event_slot[4].counter, 7);
  EXPECT_EQ(whole.event_slot[4].counter_changed, 1);
  EXPECT_EQ(whole.event_slot[5].counter_changed, 0);
  // The page empties its table before it takes the known rows.
  EXPECT_EQ(whole.table_reset, 1);
}

TEST(KnownModule, AnEmptiedTableDropsTheRowsBeforeItButKeepsThoseAfter) {
  KnownModule model;
  model.Take(WithRow(WithRow(DeviceState{}, 0, "1,a\r\n"), 1, "2,b\r\n"));
  DeviceState reset;
  reset.table_reset = 1;
  model.Take(WithRow(reset, 1, "2,c\r\n"));
  const DeviceState whole = model.Whole(DeviceState{});
  EXPECT_EQ(whole.event_slot[0].row_changed, 0);
  EXPECT_STREQ(whole.event_slot[0].row_text, "");
  EXPECT_STREQ(whole.event_slot[1].row_text, "2,c\r\n");
  EXPECT_EQ(whole.table_reset, 1);
  // Still known as read: the table is empty but for that row, not unknown.
  EXPECT_TRUE(model.table_read());
}

TEST(KnownModule, ANewSessionStartsWithNothingKnown) {
  KnownModule model;
  DeviceState reading;
  reading.settings_changed = 1;
  model.Take(WithRow(reading, 0, "1,a\r\n"));
  model.Clear();
  EXPECT_FALSE(model.settings_read());
  EXPECT_FALSE(model.table_read());
  EXPECT_EQ(model.Whole(DeviceState{}).event_slot[0].row_changed, 0);
}

}  // namespace
}  // namespace tavro
