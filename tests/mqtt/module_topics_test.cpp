/*
 * Checks the path from a module's reported state to what the broker is given. ModuleTopicValues
 * turns a DeviceState into topic and payload pairs, PublishCache holds back those already sent,
 * topic_names decides which names may form topics, and DiscoveryDocuments describes the entities
 * that read them. The last test ties the ends together by requiring that each state topic named in
 * a discovery document is also among the module values.
 */
#include "mqtt/module_topics.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "link/reply_parser.h"
#include "mqtt/discovery_documents.h"
#include "mqtt/publish_cache.h"
#include "mqtt/topic_names.h"

namespace tavro {
namespace {

// Turns the list into a map for lookup by topic. A topic listed twice fails the calling test here,
// since the map alone would hide the duplicate.
std::map<std::string, std::string> AsMap(const std::vector<TopicValue>& values) {
  std::map<std::string, std::string> map;
  for (const auto& v : values) EXPECT_TRUE(map.emplace(v.topic, v.payload).second) << v.topic;
  return map;
}

TEST(ModuleTopics, NothingBeforeTheModuleReports) {
  DeviceState state;
  EXPECT_TRUE(ModuleTopicValues(state).empty());
}

TEST(ModuleTopics, EveryReportedGroupHasItsTopics) {
  DeviceState state;
  // The bits in reported select which groups yield topics; fields of a group that is not flagged
  // are left out, whatever they hold.
  state.reported = DeviceState::kReportedAll;
  std::strcpy(state.time_text, "03.07 00:01:45");
  state.temperature[0] = 23.46f;
  // Rounds to zero at one decimal and must come out as "0.0", not "-0.0".
  state.temperature[1] = -0.01f;
  // This reading stands for no measurement and is published as "n/a".
  state.temperature[2] = -273;
  state.adc_voltage = 12.8f;
  // Arrays count from 0 and topics from 1, so relay[1] is relay/2 and circuit[2] is circuit/3.
  // Circuits left at 0 read "broken", not "OFF".
  state.relay[1] = 1;
  state.input[0] = 1;
  state.circuit[2] = 1;
  state.gsm_enabled = 1;
  state.gsm_status = 2;
  state.gprs_status = 1;
  state.error_code = 7;
  // Two counters go out under other names than their fields: calls_received as
  // counter/dtmf_received and htcl_connections as counter/gprs_connections.
  state.calls_received = 3;
  state.htcl_connections = 12;
  // Counters are signed and a negative one is published as it is.
  state.sms_received = -5;
  state.sms_sent = 2;
  std::strcpy(state.firmware, "2.10");
  // The serial is converted to UTF-8 and loses its control byte: \xc0 becomes \xd0\x90, and \x01
  // disappears.
  std::strcpy(state.serial_number, "CL\xc0\x01-1");  // windows-1251 'А' and a control byte

  std::tm now{};
  now.tm_year = 126;  // 2026-06-30: the module's 7 March is this year's
  now.tm_mon = 5;
  now.tm_mday = 30;
  auto map = AsMap(ModuleTopicValues(state, now));
  const std::map<std::string, std::string> expected = {
      {"clock", "2026-03-07 00:01"},
      {"temperature/1", "23.5"},
      {"temperature/2", "0.0"},
      {"temperature/3", "n/a"},
      {"voltage", "12.80"},
      {"relay/1", "OFF"},
      {"relay/2", "ON"},
      {"input/1", "ON"},
      {"input/2", "OFF"},
      {"circuit/1", "broken"},
      {"circuit/2", "broken"},
      {"circuit/3", "intact"},
      {"gsm/enabled", "ON"},
      {"gprs/enabled", "OFF"},
      {"gsm/state", "connected"},
      {"gprs/state", "setting up"},
      {"error", "7"},
      {"counter/dtmf_received", "3"},
      {"counter/gprs_connections", "12"},
      {"counter/sms_received", "-5"},
      {"counter/sms_sent", "2"},
      {"firmware", "2.10"},
      {"serial", "CL\xd0\x90-1"},
  };
  // Comparing whole maps also catches a topic that should not be there.
  EXPECT_EQ(map, expected);
}

// The clock goes out to the minute with its full date: one value a minute for a recorder, and
// the year the module leaves out taken nearest to the computer's date.
TEST(ModuleTopics, TheClockCarriesItsYearAndChangesOnceAMinute) {
  struct Case {
    const char* clock;
    int year, month, day;  // the computer's date
    const char* want;
  };
  // The year is the one that puts the module's date closest to the computer's: 12.31 seen on
  // 2027-01-01 is 2026, and 01.01 seen on 2026-12-31 is 2027. 02.29 needs a leap year, so on
  // 2027-03-01 it becomes 2028. Text that is no date passes through unchanged.
  for (const Case& c :
       {Case{"03.07 00:01:45", 2026, 3, 7, "2026-03-07 00:01"},
        Case{"03.07 00:01:59", 2026, 3, 7, "2026-03-07 00:01"},
        Case{"12.31 23:59:58", 2027, 1, 1, "2026-12-31 23:59"},
        Case{"01.01 00:00:02", 2026, 12, 31, "2027-01-01 00:00"},
        Case{"02.29 10:00:00", 2027, 3, 1, "2028-02-29 10:00"}, Case{"junk", 2026, 3, 7, "junk"}}) {
    DeviceState state;
    state.reported = DeviceState::kReportedTime;
    std::strcpy(state.time_text, c.clock);
    std::tm now{};
    // std::tm counts years from 1900 and months from 0.
    now.tm_year = c.year - 1900;
    now.tm_mon = c.month - 1;
    now.tm_mday = c.day;
    EXPECT_EQ(AsMap(ModuleTopicValues(state, now))["clock"], c.want) << c.clock;
  }
}

TEST(ModuleTopics, OnlyReportedGroups) {
  DeviceState state;
  state.reported = DeviceState::kReportedStates;
  auto map = AsMap(ModuleTopicValues(state));
  // The exact count catches topics of other groups that the two lookups below do not name.
  EXPECT_EQ(map.size(), 7u);
  EXPECT_EQ(map.count("relay/1"), 1u);
  EXPECT_EQ(map.count("voltage"), 0u);
}

TEST(PublishCache, OnlyChangesGoOutUntilForgotten) {
  PublishCache cache;
  std::vector<TopicValue> first = {{"a", "1"}, {"b", "2"}};
  // Changes both compares and remembers: offering the same list again yields nothing, and a list
  // with one new payload yields just that pair.
  EXPECT_EQ(cache.Changes(first), first);
  EXPECT_TRUE(cache.Changes(first).empty());
  std::vector<TopicValue> second = {{"a", "1"}, {"b", "3"}};
  EXPECT_EQ(cache.Changes(second), (std::vector<TopicValue>{{"b", "3"}}));
  // After Forget the full list goes out again, including "a", which had not changed.
  cache.Forget();
  EXPECT_EQ(cache.Changes(second), second);
}

// A payload the broker did not take is not remembered as sent: the next offer tries again.
TEST(PublishCache, OnlyWhatWasSentCounts) {
  PublishCache cache;
  EXPECT_TRUE(cache.Differs("a", "1"));
  EXPECT_TRUE(cache.Differs("a", "1"));  // not sent: still news
  cache.Sent("a", "1");
  EXPECT_FALSE(cache.Differs("a", "1"));
  // Asking does not record anything: after this question about "2" the cache still holds "1", and
  // still has one entry.
  EXPECT_TRUE(cache.Differs("a", "2"));
  EXPECT_FALSE(cache.Differs("a", "1"));
  EXPECT_EQ(cache.Size(), 1u);
}

// What MQTT forbids in a topic, and libmosquitto refuses to publish or to set as a will, is
// never a name or a prefix; everything accepted makes topics libmosquitto takes.
TEST(TopicNames, RefuseWhatMqttForbids) {
  struct Case {
    const char* what;
    // A std::string rather than a char pointer, because one case holds a NUL in the middle and is
    // built with an explicit length of 3.
    std::string level;
  };
  // Overlong forms spell a character in more bytes than needed, such as \xc0\xaf for '/'. A
  // lenient decoder would read a level separator there, so the encoding itself must be refused.
  for (const Case& c : std::vector<Case>{{"C1 control U+0085", "a\xc2\x85"},
                                         {"C1 control U+009F", "\xc2\x9f"},
                                         {"C1 control U+0080", "\xc2\x80z"},
                                         {"surrogate U+D800", "a\xed\xa0\x80"},
                                         {"surrogate U+DFFF", "\xed\xbf\xbf"},
                                         {"overlong '/'", "\xc0\xaf"},
                                         {"overlong 3 bytes", "\xe0\x80\xaf"},
                                         {"overlong 4 bytes", "\xf0\x80\x80\xaf"},
                                         {"overlong NUL", "a\xc0\x80"},
                                         {"non-character U+FFFE", "\xef\xbf\xbe"},
                                         {"non-character U+FFFF", "\xef\xbf\xbf"},
                                         {"non-character U+FDD0", "\xef\xb7\x90"},
                                         {"non-character U+FDEF", "\xef\xb7\xaf"},
                                         {"non-character U+1FFFE", "\xf0\x9f\xbf\xbe"},
                                         {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
                                         {"cut sequence", "a\xd0"},
                                         {"lone continuation", "\x80"},
                                         {"NUL", std::string("a\0b", 3)}}) {
    EXPECT_FALSE(topic_names::IsValidModuleName(c.level)) << c.what;
    EXPECT_FALSE(topic_names::IsValidPrefix(c.level)) << c.what;
    // A prefix may have several levels, so a bad one must also be found between good ones.
    EXPECT_FALSE(topic_names::IsValidPrefix("home/" + c.level + "/nx")) << c.what;
  }
  // Accepted neighbours of the refused ranges: \xef\xb7\x8f is U+FDCF, one before U+FDD0, and
  // \xc2\xa0 is U+00A0, one after U+009F. The four-byte character shows that length alone is no
  // reason to refuse.
  for (const std::string& level : {std::string("Гараж 2"), std::string("\xf0\x9f\x94\xa5"),
                                   std::string("\xef\xb7\x8f"), std::string("\xc2\xa0")}) {
    EXPECT_TRUE(topic_names::IsValidModuleName(level)) << level;
    std::string topic = "tavro/" + level + "/relay/1";
    // The library is asked twice because the two calls look at different things: this one at
    // wildcards and length, the next at the encoding.
    EXPECT_EQ(mosquitto_pub_topic_check2(topic.data(), topic.size()), MOSQ_ERR_SUCCESS) << level;
    EXPECT_EQ(mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())),
              MOSQ_ERR_SUCCESS);
  }
  std::string longest;  // 1024 bytes: 15 levels of 63 and one of 64, each with its '/'
  for (int i = 0; i < 15; ++i) longest += std::string(63, 'a') + "/";
  longest += std::string(64, 'b');
  EXPECT_TRUE(topic_names::IsValidPrefix(longest));
  // The added level is valid by itself, so it is the total of 1026 bytes that gets this refused.
  EXPECT_FALSE(topic_names::IsValidPrefix(longest + "/c"));
}

TEST(TopicNames, LevelsAndIds) {
  struct Case {
    std::string name;
    bool valid;
  };
  // A name must be exactly one topic level: '/' would split it, and '+' and '#' are wildcards in
  // subscriptions. Topics starting with '$' are set apart by brokers and are not matched by a "#"
  // subscription.
  for (const Case& c : std::vector<Case>{{"boiler", true},
                                         {"Гараж 2", true},
                                         {"a.b-c_d", true},
                                         {"", false},
                                         {"a/b", false},
                                         {"a+", false},
                                         {"#", false},
                                         {"$SYS", false},
                                         {"tab\there", false},
                                         {"del\x7f", false},
                                         {"\xc0\xaf", false},
                                         {std::string(65, 'x'), false}}) {
    EXPECT_EQ(topic_names::IsValidModuleName(c.name), c.valid) << c.name;
  }
  EXPECT_TRUE(topic_names::IsValidPrefix("home/nx"));
  EXPECT_FALSE(topic_names::IsValidPrefix("home/"));
  EXPECT_FALSE(topic_names::IsValidPrefix("/home"));
  // Replacement goes by byte, not by character: five Cyrillic letters of two bytes each and the
  // space give eleven underscores, and the dot gives one more.
  EXPECT_EQ(topic_names::DiscoveryId("Гараж 2.b"), "___________2_b");
  EXPECT_EQ(topic_names::BridgeAvailabilityTopic("home/nx", "north"),
            "home/nx/bridge/north/availability");
  // Bytes that could garble a log line become '?'. A text over the limit is cut there and marked
  // with "...".
  EXPECT_EQ(topic_names::ForLog("ab\x01\xff", 80), "ab??");
  EXPECT_EQ(topic_names::ForLog("abcdef", 3), "abc...");
}

TEST(Discovery, EachEntityPointsAtTheModulesTopics) {
  auto documents = DiscoveryDocuments(
      {"tavro", "homeassistant", "boiler", "2.10", "CL40-1", "tavro/bridge/north/availability"});
  // Parsing throws on a payload that is not JSON, which fails the test. Documents sharing a topic
  // would collapse into one entry here, which the size comparison at the end detects.
  std::map<std::string, nlohmann::json> by_topic;
  for (const auto& d : documents) by_topic[d.topic] = nlohmann::json::parse(d.payload);

  // The ids come from the serial number; the topics from the name in the bridge's file.
  const auto& relay = by_topic.at("homeassistant/switch/tavro_CL40-1/relay2/config");
  EXPECT_EQ(relay["state_topic"], "tavro/boiler/relay/2");
  EXPECT_EQ(relay["command_topic"], "tavro/boiler/relay/2/set");
  EXPECT_EQ(relay["unique_id"], "tavro_CL40-1_relay2");
  EXPECT_EQ(relay["object_id"], "tavro_CL40-1_relay2");
  EXPECT_EQ(relay["device"]["identifiers"][0], "tavro_CL40-1");
  EXPECT_EQ(relay["device"]["sw_version"], "2.10");
  // With "all", Home Assistant shows the entity as available only while both topics below say so:
  // the bridge's own and the module's.
  EXPECT_EQ(relay["availability_mode"], "all");
  EXPECT_EQ(relay["availability"][0]["topic"], "tavro/bridge/north/availability");
  EXPECT_EQ(relay["availability"][1]["topic"], "tavro/boiler/availability");

  // Must be the very word the module values publish for an open circuit, or the sensor would never
  // turn on.
  EXPECT_EQ(by_topic.at("homeassistant/binary_sensor/tavro_CL40-1/circuit3/config")["payload_on"],
            "broken");
  EXPECT_EQ(by_topic.at("homeassistant/button/tavro_CL40-1/set_clock/config")["command_topic"],
            "tavro/boiler/clock/set");
  EXPECT_EQ(by_topic.at("homeassistant/sensor/tavro_CL40-1/temperature1/config")["state_topic"],
            "tavro/boiler/temperature/1");
  // The counters are named as the main page names them.
  const auto& dtmf = by_topic.at("homeassistant/sensor/tavro_CL40-1/dtmf_received/config");
  EXPECT_EQ(dtmf["name"], "DTMF received");
  EXPECT_EQ(dtmf["state_topic"], "tavro/boiler/counter/dtmf_received");
  EXPECT_EQ(by_topic.at("homeassistant/sensor/tavro_CL40-1/gprs_connections/config")["name"],
            "GPRS connections");

  // Renamed in the file, the module keeps its entities.
  for (const auto& d : DiscoveryDocuments({"tavro", "homeassistant", "kitchen", "2.10", "CL40-1",
                                           "tavro/bridge/x/availability"})) {
    // Same serial number, other name: both the discovery topic and the unique_id must match the
    // earlier ones, as Home Assistant recognises an entity by them.
    EXPECT_EQ(by_topic.count(d.topic), 1u) << d.topic;
    EXPECT_EQ(nlohmann::json::parse(d.payload)["unique_id"], by_topic[d.topic]["unique_id"]);
  }

  // Every state topic is one the module values use, so no entity waits for a topic never sent.
  DeviceState state;
  state.reported = DeviceState::kReportedAll;
  auto values = AsMap(ModuleTopicValues(state));
  for (auto& [topic, document] : by_topic) {
    // Entities that only send commands, such as the set_clock button, may have no state to check.
    if (!document.contains("state_topic")) continue;
    std::string state_topic = document["state_topic"];
    // Module values carry topics relative to the module, so the "tavro/boiler/" part is cut off
    // before the lookup.
    EXPECT_EQ(values.count(state_topic.substr(std::strlen("tavro/boiler/"))), 1u) << topic;
  }
  EXPECT_EQ(by_topic.size(), documents.size());  // no topic twice
}

}  // namespace
}  // namespace tavro
