/*
 * Checks the decision whether an MQTT message becomes a line for a module. A table of topics,
 * payloads and retained flags runs through one parameterized test, which builds a filter for two
 * modules, calls Decide with a fixed time and compares either the exact line or a part of the
 * refusal's reason. A separate test pins the topic patterns the filter asks the broker for.
 */
#include "mqtt/command_filter.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

struct CommandCase {
  std::string topic;
  std::string payload;
  bool retained;
  const char* line;  // nullptr: refused
  // Looked at for refused commands only, so accepted rows leave it empty. A fragment is enough,
  // which keeps the table independent of the full wording.
  const char* reason_part;
};

class CommandFilterTable : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandFilterTable, PassesOnlyValidCommands) {
  // The flag decides on raw lines: the same payload $NX,PAR is refused for boiler and passed on
  // for gate.
  CommandFilter filter("tavro", {{"boiler", false}, {"gate", true}});
  // A fixed time makes the line for 'now' predictable. tm_year counts from 1900 and tm_mon from 0,
  // so 125, 2 and 7 come out as 25/03/07.
  std::tm now{};
  now.tm_year = 125;
  now.tm_mon = 2;
  now.tm_mday = 7;
  now.tm_hour = 9;
  now.tm_min = 5;
  now.tm_sec = 3;
  const CommandCase& c = GetParam();
  CommandFilter::Decision decision = filter.Decide(c.topic, c.payload, c.retained, now);
  if (c.line) {
    EXPECT_TRUE(decision.accepted) << decision.reason;
    EXPECT_EQ(decision.line, c.line);
  } else {
    EXPECT_FALSE(decision.accepted) << decision.line;
    // A refused command must leave no line behind, so that a caller who overlooks the flag has
    // nothing to send.
    EXPECT_TRUE(decision.line.empty());
    EXPECT_NE(decision.reason.find(c.reason_part), std::string::npos) << decision.reason;
    for (unsigned char ch : decision.reason)
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << decision.reason;
  }
  // Only an empty payload, the way a retained command is cleared, goes unlogged.
  EXPECT_EQ(decision.quiet, c.payload.empty()) << c.topic;
}

const std::string kHuge(100000, 'A');
// The length is spelled out because a string built from the pointer alone would end at the zero
// byte, after the O. The eight bytes are O, NUL, N, 0xff, ESC, [, 2 and J.
const std::string kBinary("O\0N\xff\x1b[2J", 8);

// Some rows fix which reason wins: an empty retained payload is refused as retained, not as a bad
// value. Others guard the edges of matching: tavrox must not pass for the prefix tavro, and a
// relay topic must end exactly at set. The clock and raw rows with an embedded line break make
// sure that one message cannot carry a second command to the module.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandFilterTable,
    testing::Values(
        CommandCase{"tavro/boiler/relay/1/set", "ON", false, "$NX,REL,1,1\r\n", ""},
        CommandCase{"tavro/boiler/relay/2/set", "off", false, "$NX,REL,2,0\r\n", ""},
        CommandCase{"tavro/gate/relay/2/set", "On", false, "$NX,REL,2,1\r\n", ""},
        CommandCase{"tavro/boiler/clock/set", "now", false, "$NX,CLK,25/03/07,09:05:03+00\r\n", ""},
        CommandCase{"tavro/boiler/clock/set", "24/12/31,23:59:59+03", false,
                    "$NX,CLK,24/12/31,23:59:59+03\r\n", ""},
        CommandCase{"tavro/gate/raw/send", "$NX,PAR", false, "$NX,PAR\r\n", ""},
        CommandCase{"tavro/boiler/relay/1/set", "ON", true, nullptr, "retained"},
        CommandCase{"tavro/boiler/relay/1/set", " ON", false, nullptr, "not ON or OFF"},
        CommandCase{"tavro/boiler/relay/1/set", "ON\n", false, nullptr, "not ON or OFF"},
        CommandCase{"tavro/boiler/relay/1/set", "1", false, nullptr, "not ON or OFF"},
        CommandCase{"tavro/boiler/relay/1/set", "", false, nullptr, "not ON or OFF"},
        CommandCase{"tavro/boiler/relay/1/set", "", true, nullptr, "retained"},
        CommandCase{"tavro/boiler/clock/set", "", true, nullptr, "retained"},
        CommandCase{"tavro/gate/raw/send", "", true, nullptr, "retained"},
        CommandCase{"tavro/boiler/relay/1/set", kBinary, false, nullptr, "not printable"},
        CommandCase{"tavro/boiler/relay/1/set", kHuge, false, nullptr, "too large (100000"},
        CommandCase{"tavro/boiler/relay/3/set", "ON", false, nullptr, "unknown command"},
        CommandCase{"tavro/boiler/relay/0/set", "ON", false, nullptr, "unknown command"},
        CommandCase{"tavro/boiler/relay/1", "ON", false, nullptr, "unknown command"},
        CommandCase{"tavro/boiler/relay/1/set/x", "ON", false, nullptr, "unknown command"},
        CommandCase{"tavro/pump/relay/1/set", "ON", false, nullptr, "unknown module"},
        CommandCase{"other/boiler/relay/1/set", "ON", false, nullptr, "not a command topic"},
        CommandCase{"tavrox/boiler/relay/1/set", "ON", false, nullptr, "not a command topic"},
        CommandCase{"tavro/boiler", "ON", false, nullptr, "not a command topic"},
        CommandCase{"tavro/boiler/clock/set", "tomorrow", false, nullptr, "neither 'now'"},
        CommandCase{"tavro/boiler/clock/set", "24/13/31,23:59:59+03", false, nullptr,
                    "neither 'now'"},
        CommandCase{"tavro/boiler/clock/set", "24/12/31,24:00:00+03", false, nullptr,
                    "neither 'now'"},
        CommandCase{"tavro/boiler/clock/set", "24/12/31,23:59:59+03\r\n$NX,RST", false, nullptr,
                    "neither 'now'"},
        CommandCase{"tavro/boiler/raw/send", "$NX,PAR", false, nullptr, "not allowed"},
        CommandCase{"tavro/gate/raw/send", "$NX,PAR\r\n$NX,RST", false, nullptr, "not one line"},
        CommandCase{"tavro/gate/raw/send", "", false, nullptr, "not one line"},
        CommandCase{"tavro/gate/raw/send", std::string(51, 'x'), false, nullptr, "not one line"},
        CommandCase{"tavro/gate/raw/send", "\xd0\x9f\xd1\x80", false, nullptr, "not one line"},
        CommandCase{"tavro/gate/raw/send", kHuge, false, nullptr, "too large"},
        CommandCase{"tavro/gate/\x01\xff", "ON", false, nullptr, "tavro/gate/??"}));

TEST(CommandFilter, SubscribesToTheCommandTopicsOnly) {
  CommandFilter filter("home/nx", {{"a", false}});
  // Each + stands for exactly one topic level, so state topics such as home/nx/a/relay/1 do not
  // come back to the bridge. The patterns are wider than what is accepted: relay/3/set matches the
  // first one, and it is Decide that turns it down.
  EXPECT_EQ(filter.Subscriptions(),
            (std::vector<std::string>{"home/nx/+/relay/+/set", "home/nx/+/clock/set",
                                      "home/nx/+/raw/send"}));
}

}  // namespace
}  // namespace tavro
