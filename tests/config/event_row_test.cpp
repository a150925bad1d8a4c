// Event rows as the module reports them, read into named fields, and the definitions written
// back in the new-event form's format.

#include "config/event_row.h"

#include <gtest/gtest.h>

namespace tavro::testing {
namespace {

// Checks both directions of the event row format: ParseEventRow turns a reported row into a slot
// number and named fields, and EventDefinitionText turns a definition into the text of a SET
// command. A table of rows with their expected slots drives the parameterized reading test, and a
// list of malformed rows has to be refused. The last test joins the two directions by rebuilding a
// reported row from written text and parsing it again.
struct RowCase {
  // Some rows end in "\r\n" and others do not; the parser must take both.
  const char* text;
  int number;
  EventSlotConfig slot;
};

class EventRowReading : public ::testing::TestWithParam<RowCase> {};

TEST_P(EventRowReading, GivesTheSlotInNamedFields) {
  const RowCase& c = GetParam();
  std::optional<ParsedEventRow> row = ParseEventRow(c.text);
  // Fatal, because the checks below dereference the optional.
  ASSERT_TRUE(row.has_value()) << c.text;
  EXPECT_EQ(row->number, c.number);
  EXPECT_EQ(row->slot, c.slot);
}

// A row is slot number, state, kind letter, the kind's own fields, output, reaction, SMS action
// and phone. For example "2,2,K,1,>,30,202,5,1,1" is slot 2, sensor 1 above 30, output 202,
// reaction 5, SMS to phone 1. State 0 reads as disabled, and both 1 and 2 as enabled. The expected
// slot's first two values are `defined` and `enabled`.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventRowReading,
    ::testing::Values(
        // No phone id: no SMS.
        RowCase{"7,1,T,60,201,0,0\r\n",
                7,
                {true, true, {.kind = EventKind::kTimer, .period = 60, .output = 201}}},
        RowCase{"2,2,K,1,>,30,202,5,1,1\r\n",
                2,
                {true,
                 true,
                 {.kind = EventKind::kTemperature,
                  .sensor = 1,
                  .condition = '>',
                  .threshold = 30,
                  .output = 202,
                  .reaction = 5,
                  .sms_phone = 1}}},
        RowCase{"4,0,L,3,2,201,2,0,0",
                4,
                {true,
                 false,
                 {.kind = EventKind::kInputLine,
                  .input_line = 3,
                  .transition = 2,
                  .output = 201,
                  .reaction = 2}}},
        RowCase{"20,1,P,192.168.0.1,5,201,3,0,0\r\n",
                20,
                {true,
                 true,
                 {.kind = EventKind::kPing,
                  .period = 5,
                  .ping_address = "192.168.0.1",
                  .output = 201,
                  .reaction = 3}}},
        // A fractional threshold reads as its whole part, as the page reads it.
        RowCase{"9,1,K,2,<,-12.7,201,1,1,2",
                9,
                {true,
                 true,
                 {.kind = EventKind::kTemperature,
                  .sensor = 2,
                  .condition = '<',
                  .threshold = -12,
                  .output = 201,
                  .reaction = 1,
                  .sms_phone = 2}}},
        // An SMS needs both an action and a phone.
        RowCase{
            "3,1,T,10,201,1,0,2",
            3,
            {true, true, {.kind = EventKind::kTimer, .period = 10, .output = 201, .reaction = 1}}},
        RowCase{"3,1,T,10,201,1,1,0",
                3,
                {true,
                 true,
                 {.kind = EventKind::kTimer, .period = 10, .output = 201, .reaction = 1}}}));

// In order: an empty row, numbers outside 1 to 20 or not numeric, an unknown kind, a timer cut off
// after its output, an input row without its SMS action, a condition longer than one character, a
// period that is no number, and a row without a kind.
TEST(EventRow, RowsTheTableCannotShowAreRefused) {
  for (const char* text :
       {"", "21,1,T,10,1,1,0", "0,1,T,10,1,1,0", "x,1,T,10,1,1,0", "5,1,X,10,1,1,0", "5,1,T,10,201",
        "5,1,L,1,1,201,1", "5,1,K,1,>>,3,201,1,0", "5,1,T,ten,201,1,0", "5,1"}) {
    EXPECT_FALSE(ParseEventRow(text).has_value()) << '"' << text << '"';
  }
}

// The phone alone decides the last two fields: sms_phone 2 is written as "1,2", and a definition
// without a phone ends in "0,0".
TEST(EventRow, DefinitionsAreWrittenAsTheNewEventFormWritesThem) {
  // The form's own example: slot 3, 0->1 on IN_1, a logic-1 pulse on relay 1, SMS to phone 2.
  EXPECT_EQ(EventDefinitionText(3, {.kind = EventKind::kInputLine,
                                    .input_line = 1,
                                    .transition = 1,
                                    .output = 201,
                                    .reaction = 5,
                                    .sms_phone = 2}),
            "3,SET,L,1,1,201,5,1,2");
  EXPECT_EQ(EventDefinitionText(
                12, {.kind = EventKind::kTimer, .period = 600, .output = 202, .reaction = 2}),
            "12,SET,T,600,202,2,0,0");
  EXPECT_EQ(EventDefinitionText(1, {.kind = EventKind::kTemperature,
                                    .sensor = 3,
                                    .condition = '<',
                                    .threshold = -100,
                                    .output = 201,
                                    .reaction = 0,
                                    .sms_phone = 1}),
            "1,SET,K,3,<,-100,201,0,1,1");
  // The address goes before the period in the text, although the struct has the period first.
  EXPECT_EQ(EventDefinitionText(20, {.kind = EventKind::kPing,
                                     .period = 5,
                                     .ping_address = "10.0.0.1",
                                     .output = 202,
                                     .reaction = 3}),
            "20,SET,P,10.0.0.1,5,202,3,0,0");
}

TEST(EventRow, AWrittenDefinitionReadsBackAsTheSameSlot) {
  // One event of each kind, two with an SMS phone and two without, so both endings of the text are
  // read back.
  EventDefinition events[] = {
      {.kind = EventKind::kInputLine,
       .input_line = 4,
       .transition = 0,
       .output = 202,
       .reaction = 4,
       .sms_phone = 3},
      {.kind = EventKind::kTimer, .period = 15000, .output = 17, .reaction = 1},
      {.kind = EventKind::kTemperature,
       .sensor = 2,
       .condition = '>',
       .threshold = 150,
       .output = 201,
       .reaction = 2},
      {.kind = EventKind::kPing,
       .period = 600,
       .ping_address = "255.255.255.255",
       .output = 201,
       .reaction = 5,
       .sms_phone = 1},
  };
  for (const EventDefinition& event : events) {
    // The module reports a row as its number, its state and the definition's fields.
    std::string text = EventDefinitionText(8, event);
    // Replaces the command's start with a number and a state. For the timer,
    // "8,SET,T,15000,17,1,0,0" has ",SET" at position 1; the text from position 5 on is
    // ",T,15000,17,1,0,0", which gives "8,1,T,15000,17,1,0,0".
    std::string row = "8,1" + text.substr(text.find(",SET") + 4);
    std::optional<ParsedEventRow> parsed = ParseEventRow(row);
    ASSERT_TRUE(parsed.has_value()) << row;
    // Only the event is compared, since the state in the row was put there by the test and is not
    // part of the definition.
    EXPECT_EQ(parsed->slot.event, event) << row;
  }
}

}  // namespace
}  // namespace tavro::testing
