// Files that are not a configuration this program can write, each refused with a message that
// says what is wrong and where.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "config/config_file.h"
#include "config/config_json.h"
#include "config_samples.h"

namespace tavro::testing {
namespace {

using nlohmann::json;

// Breaks a known good configuration text in one or more places and checks which problems the
// reader reports. The good text is written from RichConfig(); Edited changes it as parsed JSON and
// Replaced as raw characters, and BadFiles collects the results with the field and message
// expected of each. The parameterized test feeds every row to ConfigFromJson and compares the
// first problem alone, while the plain tests after it look at the whole message or list. The
// BadConfigFile tests go through ReadConfigFile instead, with a temporary folder, to cover size,
// nesting and paths that hold no file.
std::string GoodText() {
  return ConfigToJson(RichConfig());
}

// A good file changed in one place.
std::string Edited(const std::function<void(json&)>& edit) {
  // The text is parsed and written again, so an edit can only make what a JSON document can hold.
  // nlohmann::json also keeps object keys sorted: the result starts with "event_table", not with
  // "format" as the saved file does.
  json j = json::parse(GoodText());
  edit(j);
  return j.dump(2);
}

// Replaces the first occurrence only. It works on raw characters, which is how a row gets a stray
// byte, a repeated key or a number that json::parse would refuse.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // replace() at npos would throw std::out_of_range. With the check, a sample that no longer holds
  // the wanted text is reported by the expectation above and comes back unchanged.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `depth` openings, then as many closings.
std::string Nested(size_t depth, const std::string& open = "[", const std::string& close = "]") {
  // Nested(2) gives "[[]]". With the opening {"a": and the closing }, a depth of 2 gives
  // {"a":{"a":}}, whose innermost key has no value, so a row built that way expects the depth to
  // be refused before the missing value is noticed.
  std::string text;
  // The exact final length: 100000 pairs of brackets take 200000 characters, 50000 of the object
  // form 5 + 1 characters each, 300000 in all.
  text.reserve(depth * (open.size() + close.size()));
  for (size_t i = 0; i < depth; ++i) text += open;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// One row of the table. The field is compared whole and the message as a part, so a row states
// only the words that matter. The text is a std::string because some rows hold NUL characters,
// which would end a plain C string.
struct BadFile {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores, as gtest requires.
  const char* name;
  std::string text;
  std::string field;    // the field the message names; empty for the file as a whole
  std::string message;  // a part of the message
};

// gtest prints the parameter of a failed test through this operator. The name is enough to find
// the row; the text may be hundreds of thousands of characters long or hold binary bytes.
std::ostream& operator<<(std::ostream& out, const BadFile& c) {
  return out << c.name;
}

// Slot 4 of the rich configuration is a timer; slot 12 a ping; slot 7 a temperature.
json& Slot4(json& j) {
  // Slots count from 1 and the list from 0, so slot 4 is entry 3. A reference is returned, so what
  // a caller assigns lands in the document being edited.
  return j["event_table"][3];
}

// Builds the table, from whole-file faults through wrong keys and types to values out of range.
// Numeric rows often sit one step past a limit: 15001 s where 15000 is the most, 151 °C after 150,
// 601 min after 600. A path names a slot by its number, as in event_table[slot 4], but by its
// place in the list, as in event_table[5].slot, when the slot number itself is wrong.
std::vector<BadFile> BadFiles() {
  // The base for rows that need raw text. dump() throws on bytes that are not UTF-8, json::parse
  // refuses 8e444, and a json object holds a key once, so Edited could not make those rows.
  const std::string good = GoodText();
  // Strings with a NUL inside are given their length, 16 and 11, since the constructor would
  // otherwise stop at the first NUL. The row truncated_in_text cuts four characters into
  // "telemetry", leaving a text value open at "tele". The row deep_nesting_cut_short never closes
  // its brackets, yet expects the depth message rather than the one for an early end.
  return {
      {"empty", "", "", "The file is empty."},
      {"blank", " \n\t\r\n", "", "The file is empty."},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "", "binary data"},
      {"nul_inside", Replaced(good, "apn.kvartal.ru", std::string("apn\0kvartal", 11)), "",
       "binary data"},
      {"truncated", good.substr(0, good.size() / 2), "", "ends too early"},
      {"truncated_in_text", good.substr(0, good.find("telemetry") + 4), "", "ends too early"},
      {"latin1_not_utf8", Replaced(good, "apn.kvartal.ru", "apn.k\xE4rtal.ru"), "",
       "not UTF-8 text"},
      {"not_json", "[module]\nserial=1\n", "", "not a JSON document"},
      {"number_beyond_any_double",
       Replaced(good, "\"format_version\": 1", "\"format_version\": 8e444"), "",
       "number too large to read"},
      {"json_list", "[1, 2, 3]", "", "holds a list, not an object"},
      {"deep_nesting", std::string(10000, '[') + std::string(10000, ']'), "",
       "holds a list, not an object"},
      {"deep_nesting_in_a_value",
       Replaced(good, "\"format_version\": 1", "\"format_version\": " + Nested(100000)),
       "format_version", "nest more than 8 deep"},
      {"deep_objects_in_a_value",
       Replaced(good, "\"format_version\": 1",
                "\"format_version\": 1, \"x\": " + Nested(50000, "{\"a\":", "}")),
       "x", "nest more than 8 deep"},
      {"deep_nesting_cut_short", "{\"format_version\": " + std::string(100000, '['),
       "format_version", "nest more than 8 deep"},
      {"other_document", R"({"name": "x", "version": 3})", "format", "is missing"},
      {"other_format", Edited([](json& j) { j["format"] = "router-backup"; }), "format",
       "not a Tavro module configuration"},
      {"newer_version", Edited([](json& j) { j["format_version"] = 2; }), "format_version",
       "written by a newer Tavro (format version 2)"},
      {"version_zero", Edited([](json& j) { j["format_version"] = 0; }), "format_version",
       "unknown format version 0"},
      {"version_text", Edited([](json& j) { j["format_version"] = "1"; }), "format_version",
       "unknown format version \"1\""},
      {"version_list", Edited([](json& j) { j["format_version"] = json::array({1}); }),
       "format_version", "must be a whole number, not a list"},
      {"version_object", Edited([](json& j) { j["format_version"] = json::object(); }),
       "format_version", "must be a whole number, not an object"},
      {"version_fraction", Edited([](json& j) { j["format_version"] = 1.5; }), "format_version",
       "must be a whole number, not a fraction"},
      {"version_long_text", Edited([](json& j) { j["format_version"] = std::string(5000, '1'); }),
       "format_version", "unknown format version a text;"},
      {"no_version", Edited([](json& j) { j.erase("format_version"); }), "format_version",
       "is missing"},
      {"other_model", Edited([](json& j) { j["module"]["model"] = "Nx-CL20"; }), "module.model",
       "for a \"Nx-CL20\" module"},
      {"bad_time", Edited([](json& j) { j["saved_at"] = "yesterday"; }), "saved_at",
       "must be a UTC time"},
      {"unknown_top_key", Edited([](json& j) { j["comment"] = "mine"; }), "comment", "unknown key"},
      {"unknown_group_key", Edited([](json& j) { j["gsm_gprs"]["colour"] = "red"; }),
       "gsm_gprs.colour", "unknown key"},
      {"unknown_slot_key", Edited([](json& j) { Slot4(j)["note"] = "x"; }),
       "event_table[slot 4].note", "unknown key"},
      {"key_of_other_kind", Edited([](json& j) { Slot4(j)["sensor"] = "TMP_1"; }),
       "event_table[slot 4].sensor", "unknown key"},
      {"free_slot_with_fields", Edited([](json& j) { j["event_table"][1]["event"] = "timer"; }),
       "event_table[slot 2].event", "unknown key"},
      {"duplicated_key", Replaced(good, "\"apn\": ", "\"apn\": \"x.y.z.w\",\n    \"apn\": "),
       "gsm_gprs.apn", "appears twice"},
      {"duplicated_slot", Edited([](json& j) { j["event_table"][5]["slot"] = 1; }),
       "event_table[5].slot", "slot 1 appears twice"},
      {"slot_out_of_range", Edited([](json& j) { j["event_table"][1]["slot"] = 21; }),
       "event_table[1].slot", "must be from 1 to 20 (is 21)"},
      {"too_many_slots", Edited([](json& j) {
         // The rich configuration lists all 20 slots, so this entry is the 21st. It also repeats
         // slot 1, but the count is the problem expected first.
         j["event_table"].push_back({{"slot", 1}});
       }),
       "event_table", "holds 21 slots"},
      {"table_not_a_list", Edited([](json& j) { j["event_table"] = json::object(); }),
       "event_table", "must be a list of slots, not an object"},
      {"missing_group", Edited([](json& j) { j.erase("network"); }), "network", "is missing"},
      {"missing_value", Edited([](json& j) { j["network"].erase("gateway"); }), "network.gateway",
       "is missing"},
      {"null_value", Edited([](json& j) { j["gsm_gprs"]["apn"] = nullptr; }), "gsm_gprs.apn",
       "must be a text, not null"},
      {"switch_as_text", Edited([](json& j) { j["gsm_gprs"]["gsm_enabled"] = "yes"; }),
       "gsm_gprs.gsm_enabled", "must be true or false, not a text"},
      {"number_as_text", Edited([](json& j) { Slot4(j)["period_seconds"] = "600"; }),
       "event_table[slot 4].period_seconds", "must be a whole number, not a text"},
      {"fraction", Edited([](json& j) { j["event_table"][6]["threshold_celsius"] = 25.5; }),
       "event_table[slot 7].threshold_celsius", "must be a whole number"},
      {"huge_number", Edited([](json& j) { Slot4(j)["period_seconds"] = 99999999999LL; }),
       "event_table[slot 4].period_seconds", "is out of range"},
      {"group_as_list", Edited([](json& j) { j["network"] = json::array(); }), "network",
       "must be an object, not a list"},
      {"unknown_state", Edited([](json& j) { Slot4(j)["state"] = "maybe"; }),
       "event_table[slot 4].state", "not one of on, off, free"},
      {"unknown_event", Edited([](json& j) { Slot4(j)["event"] = "smoke"; }),
       "event_table[slot 4].event", "\"smoke\" is not one of input_line, timer"},
      {"unknown_line", Edited([](json& j) { j["event_table"][0]["line"] = "IN_9"; }),
       "event_table[slot 1].line", "\"IN_9\" is not one of IN_1, IN_2, CON_1"},
      {"unknown_output", Edited([](json& j) { Slot4(j)["output"] = "relay_3"; }),
       "event_table[slot 4].output", "\"relay_3\" is not one of relay_1, relay_2"},
      {"unknown_reaction", Edited([](json& j) { Slot4(j)["reaction"] = "blink"; }),
       "event_table[slot 4].reaction", "\"blink\" is not one of level_0"},
      {"unknown_condition", Edited([](json& j) { j["event_table"][6]["condition"] = "="; }),
       "event_table[slot 7].condition", "must be \">\" or \"<\""},
      {"unknown_period", Edited([](json& j) { j["gsm_gprs"]["htcl_period"] = "15 min"; }),
       "gsm_gprs.htcl_period", "\"15 min\" is not one of off, 5 min, 10 min, 30 min, 60 min"},
      // Values the forms would refuse.
      {"timer_zero", Edited([](json& j) { Slot4(j)["period_seconds"] = 0; }),
       "event_table[slot 4].period_seconds", "must be from 1 to 15000 s (is 0)"},
      {"timer_too_long", Edited([](json& j) { Slot4(j)["period_seconds"] = 15001; }),
       "event_table[slot 4].period_seconds", "must be from 1 to 15000 s (is 15001)"},
      {"pulse_timer_too_short", Edited([](json& j) { Slot4(j)["period_seconds"] = 4; }),
       "event_table[slot 4].period_seconds", "at least 5 s for a pulse reaction (is 4)"},
      {"too_hot", Edited([](json& j) { j["event_table"][6]["threshold_celsius"] = 151; }),
       "event_table[slot 7].threshold_celsius", "must be from -100 to 150 °C (is 151)"},
      {"ping_too_rare", Edited([](json& j) { j["event_table"][11]["period_minutes"] = 601; }),
       "event_table[slot 12].period_minutes", "must be from 1 to 600 min (is 601)"},
      {"ping_bad_address",
       Edited([](json& j) { j["event_table"][11]["ip_address"] = "192.168.0.256"; }),
       "event_table[slot 12].ip_address", "\"192.168.0.256\" is not 4 dotted numbers"},
      {"sms_to_phone_4", Edited([](json& j) { Slot4(j)["sms_to_phone"] = 4; }),
       "event_table[slot 4].sms_to_phone", "must be from 0 to 3 (is 4)"},
      {"apn_too_short", Edited([](json& j) { j["gsm_gprs"]["apn"] = "abc"; }), "gsm_gprs.apn",
       "must be 4 to 30 characters long (is 3)"},
      {"host_too_long", Edited([](json& j) { j["gsm_gprs"]["htcl_host"] = std::string(31, 'h'); }),
       "gsm_gprs.htcl_host", "must be 4 to 30 characters long (is 31)"},
      {"host_semicolon", Edited([](json& j) { j["gsm_gprs"]["htcl_host"] = "a.ru;INIT,0"; }),
       "gsm_gprs.htcl_host", "\";\", which is not allowed"},
      {"apn_line_end", Edited([](json& j) { j["gsm_gprs"]["apn"] = "apn.ru\r\n$NX,RST"; }),
       "gsm_gprs.apn", "control character"},
      {"apn_not_cp1251", Edited([](json& j) { j["gsm_gprs"]["apn"] = "apn.\U0001F600.ru"; }),
       "gsm_gprs.apn", "(U+1F600), which the module's character set (windows-1251) cannot hold"},
      {"host_chinese", Edited([](json& j) { j["gsm_gprs"]["htcl_host"] = "主机.example"; }),
       "gsm_gprs.htcl_host", "\"主\" (U+4E3B)"},
      {"host_comma", Edited([](json& j) { j["gsm_gprs"]["htcl_host"] = "a.ru,INIT"; }),
       "gsm_gprs.htcl_host", "the character \",\", which the module does not keep in a name"},
      {"apn_blank", Edited([](json& j) { j["gsm_gprs"]["apn"] = "apn kvartal.ru"; }),
       "gsm_gprs.apn", "a blank, which the module does not keep in a name"},
      {"apn_cyrillic", Edited([](json& j) { j["gsm_gprs"]["apn"] = "апн.рф"; }), "gsm_gprs.apn",
       "\"а\" (U+0430), which the module does not keep in a name"},
      {"password_blank", Edited([](json& j) { j["secrets"]["module_password"] = "a b"; }),
       "secrets.module_password", "a blank, which the module does not keep in a name"},
      {"gprs_without_gsm", Edited([](json& j) {
         // The rule joins two switches, so both are set here and the row does not depend on what
         // the sample holds. The problem is expected at the GPRS switch, not at the GSM one.
         j["gsm_gprs"]["gsm_enabled"] = false;
         j["gsm_gprs"]["gprs_enabled"] = true;
       }),
       "gsm_gprs.gprs_enabled", "GPRS cannot be on while GSM is off"},
      {"phone_letters", Edited([](json& j) { j["gsm_gprs"]["phone_1"] = "+7916abc"; }),
       "gsm_gprs.phone_1", "is not a phone number"},
      {"phone_inner_plus", Edited([](json& j) { j["gsm_gprs"]["phone_3"] = "8+495"; }),
       "gsm_gprs.phone_3", "is not a phone number"},
      {"phone_21_digits", Edited([](json& j) { j["gsm_gprs"]["phone_2"] = std::string(21, '1'); }),
       "gsm_gprs.phone_2", "at most 20 digits"},
      {"ip_three_numbers", Edited([](json& j) { j["network"]["ip_address"] = "192.168.0"; }),
       "network.ip_address", "is not 4 dotted numbers from 0 to 255"},
      {"mac_with_colons",
       Edited([](json& j) { j["network"]["mac_address"] = "00:04:a3:11:22:33"; }),
       "network.mac_address", "is not 6 dotted numbers"},
      {"mask_256", Edited([](json& j) { j["network"]["net_mask"] = "255.255.255.256"; }),
       "network.net_mask", "is not 4 dotted numbers"},
      {"pin_letters", Edited([](json& j) { j["secrets"]["sim_pin"] = "12a4"; }), "secrets.sim_pin",
       "must be exactly 4 digits"},
      {"pin_three_digits", Edited([](json& j) { j["secrets"]["sim_pin"] = "123"; }),
       "secrets.sim_pin", "must be exactly 4 digits"},
      {"password_too_long", Edited([](json& j) { j["secrets"]["module_password"] = "12345678"; }),
       "secrets.module_password", "at most 7 characters"},
      {"secrets_incomplete", Edited([](json& j) { j["secrets"].erase("module_password"); }),
       "secrets.module_password", "is missing"},
  };
}

// The instances run as Table/BadConfigText, so the plain TESTs named BadConfigText further down
// form a separate suite without a parameter.
class BadConfigText : public ::testing::TestWithParam<BadFile> {};

// A row must name the problem that is reported first; further problems do not fail it. For
// timer_zero the period of slot 4 is 0, the first field must be exactly event_table[slot
// 4].period_seconds, and its message must contain "must be from 1 to 15000 s (is 0)".
TEST_P(BadConfigText, IsRefusedWithItsMessage) {
  const BadFile& c = GetParam();
  ConfigReadResult read = ConfigFromJson(c.text);
  ASSERT_FALSE(read.ok()) << "accepted";
  // front() on an empty vector is undefined, so the test has to stop here if a refusal came
  // without a problem.
  ASSERT_FALSE(read.problems.empty());
  const ConfigProblem& first = read.problems.front();
  EXPECT_EQ(first.field, c.field) << read.Message();
  // The whole message is printed on a mismatch, which shows whether the expected problem was
  // missing or only came later.
  EXPECT_NE(first.message.find(c.message), std::string::npos) << read.Message();
}

// Without the name function the tests would be numbered, and adding a row in the middle would
// rename all those after it.
INSTANTIATE_TEST_SUITE_P(Table, BadConfigText, ::testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Three wrong values in three groups have to give three lines, joined by line ends with none after
// the last. The whole message is compared, so the order counts too: gsm_gprs, network, then
// event_table, although event_table stands first in the edited text.
TEST(BadConfigText, EveryValueTheFormsRefuseIsListedNotOnlyTheFirst) {
  ConfigReadResult read = ConfigFromJson(Edited([](json& j) {
    j["gsm_gprs"]["apn"] = "ab";
    j["network"]["gateway"] = "1.2.3";
    // Entry 11 is slot 12, the ping; 0 is one below its shortest period.
    j["event_table"][11]["period_minutes"] = 0;
  }));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.Message(),
            "gsm_gprs.apn: must be 4 to 30 characters long (is 2)\n"
            "network.gateway: \"1.2.3\" is not 4 dotted numbers from 0 to 255\n"
            "event_table[slot 12].period_minutes: must be from 1 to 600 min (is 0)");
}

// A file with several faults of its form, of any kind, is refused with every one listed, in
// the order of the file, and the values the forms would refuse after them; a value already
// refused (or a slot whose event is unknown) brings no second message.
TEST(BadConfigText, EveryFaultOfTheFileIsListedAtOnce) {
  // The name is only printed on failure, so unlike the names in the table it may contain blanks.
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    std::vector<std::string> want;  // every line of the message
  };
  // The expected order is not the order of keys in the edited text, which is sorted: module and
  // saved_at are reported before gsm_gprs. Whoever reorders the reader's groups has to reorder
  // these lists as well.
  const Case cases[] = {
      {"three kinds",
       [](json& j) {
         // One wrong type, one unknown key and one value over its limit, 20000 against 15000. The
         // first two are faults of form and so come before the third.
         j["gsm_gprs"]["gsm_enabled"] = "yes";
         j["network"]["dns"] = "8.8.8.8";
         Slot4(j)["period_seconds"] = 20000;
       },
       {"gsm_gprs.gsm_enabled: must be true or false, not a text", "network.dns: unknown key",
        "event_table[slot 4].period_seconds: must be from 1 to 15000 s (is 20000)"}},
      {"missing and mistyped",
       [](json& j) {
         j["module"].erase("serial_number");
         // A number where a text belongs gives the type message only, with no complaint about
         // length. The host in the same group has the right type and is still checked: "ab" has 2
         // characters where 4 are needed, and its line comes last.
         j["gsm_gprs"]["apn"] = 5;
         j["saved_at"] = "yesterday";
         j["gsm_gprs"]["htcl_host"] = "ab";
       },
       {"module.serial_number: is missing", "saved_at: must be a UTC time such as "
                                            "2024-05-01T12:00:00Z",
        "gsm_gprs.apn: must be a text, not a number",
        "gsm_gprs.htcl_host: must be 4 to 30 characters long (is 2)"}},
      {"a group of the wrong type and a slot",
       [](json& j) {
         // The list replaces the whole group, and a single line is expected for it, not one more
         // for each value that is now absent.
         j["network"] = json::array();
         Slot4(j)["event"] = "smoke";
         // Also out of range, but the kind of event decides what a period may be. With the event
         // unknown, no line is expected for it, while the same 0 in slot 12, still a ping, is
         // reported.
         Slot4(j)["period_seconds"] = 0;
         j["event_table"][11]["period_minutes"] = 0;
       },
       {"network: must be an object, not a list",
        "event_table[slot 4].event: \"smoke\" is not one of input_line, timer, temperature, ping",
        "event_table[slot 12].period_minutes: must be from 1 to 600 min (is 0)"}},
  };
  for (const Case& c : cases) {
    ConfigReadResult read = ConfigFromJson(Edited(c.edit));
    // A fatal check leaves the whole test, so the cases after a wrongly accepted one are not run.
    ASSERT_FALSE(read.ok()) << c.name;
    std::vector<std::string> lines;
    // Text() joins field and message as "network.dns: unknown key". Comparing the full list
    // catches a missing, an extra and a misplaced problem alike.
    for (const ConfigProblem& problem : read.problems) lines.push_back(problem.Text());
    EXPECT_EQ(lines, c.want) << c.name << "\n" << read.Message();
  }
}

// The password ends in a sign that windows-1251 cannot hold. For an access point such a sign is
// named in the message, as in the row apn_not_cp1251; here it must not appear, yet the field still
// has to be named so that the user knows what to correct.
TEST(BadConfigText, ASecretIsNeverQuotedInAMessage) {
  ConfigReadResult read =
      ConfigFromJson(Edited([](json& j) { j["secrets"]["module_password"] = "pw\U0001F511"; }));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.Message().find("\U0001F511"), std::string::npos) << read.Message();
  EXPECT_NE(read.Message().find("secrets.module_password"), std::string::npos);
}

// Gives each test an empty folder of its own. The process id in the name keeps test programs
// running at the same time apart; tests within one process share the name, one after another.
class BadConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("tavro_bad_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  // gtest calls this after a failed ASSERT too, so the large files do not stay behind.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

// The refusal has to rest on the file's size. The content is all zero bytes, so the message about
// size, and not one about binary data, shows which check came first.
TEST_F(BadConfigFile, AHundredMegabyteFileIsRefusedWithoutReadingIt) {
  std::filesystem::path huge = folder_ / "huge.json";
  { std::ofstream create(huge); }
  // resize_file needs an existing file, which is why an empty one is created and closed first. 100
  // << 20 is 104857600 bytes, expected in the message as 100.0 MB, so a megabyte there is 1048576
  // bytes.
  std::filesystem::resize_file(huge, 100LL << 20);  // sparse where the file system can
  std::string path = huge.string();
  auto start = std::chrono::steady_clock::now();
  ConfigReadResult read = ReadConfigFile(path);
  // A generous bound for looking up a size. The steady clock is used because it does not jump when
  // the system time is set.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.Message().find("far too large for a module configuration (100.0 MB"),
            std::string::npos)
      << read.Message();
}

// The reader behind "Load configuration into module…" and `tavroctl apply`: nesting that would
// exhaust the stack of a recursive step is refused with a message, not a crash.
TEST_F(BadConfigFile, DeeplyNestedFilesUnderTheSizeLimitAreRefused) {
  struct Nest {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string good = GoodText();
  const std::string version = "\"format_version\": 1";
  std::string nested = good;
  // The single digit 1 gives way to 200000 brackets, while the rest of the file stays valid.
  nested.replace(nested.find(version), version.size(), "\"format_version\": " + Nested(100000));
  for (const Nest& c : {Nest{"nested_version.json", nested,
                             "format_version: lists and objects "
                             "nest more than 8 deep"},
                        Nest{"brackets.json", std::string(kMaxConfigFileBytes, '['),
                             "it holds a list, not an object"}}) {
    const std::filesystem::path path = folder_ / c.name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its size is taken. Binary mode keeps line ends, and with them the size, as they are in the
    // text.
    std::ofstream(path, std::ios::binary) << c.text;
    // A larger file would be refused for its size and the nesting never reached. The bracket file
    // is exactly at the limit, which also shows that the limit itself is still read.
    ASSERT_LE(std::filesystem::file_size(path), kMaxConfigFileBytes) << c.name;
    ConfigReadResult read = ReadConfigFile(path.string());
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_NE(read.Message().find(c.message), std::string::npos)
        << c.name << ": " << read.Message();
  }
}

// A missing file and a folder get different messages. SetUp has created the folder, so the second
// path does exist.
TEST_F(BadConfigFile, WhatIsNoReadableFileIsRefused) {
  EXPECT_NE(ReadConfigFile((folder_ / "absent.json").string()).Message().find("cannot be opened"),
            std::string::npos);
  EXPECT_NE(ReadConfigFile(folder_.string()).Message().find("not a file"), std::string::npos);
}

}  // namespace
}  // namespace tavro::testing
