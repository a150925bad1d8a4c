// The values the forms accept pass the checks, up to their limits. (What they refuse, and the
// messages, are in the table of bad files.)

#include "config/config_checks.h"

#include <gtest/gtest.h>

#include <functional>

#include "config_samples.h"

namespace tavro::testing {
namespace {

// Checks parsed configurations directly, without going through a file. Each case starts from a
// fresh RichConfig(), which must itself pass CheckConfig, and changes only what it is about, so
// any problem found belongs to that change. The first table holds values that must be accepted;
// the second puts one name into three fields in turn and expects either no problem or exactly one.
// The last tests cover lengths, free slots and dotted addresses.
struct GoodCase {
  const char* name;
  std::function<void(ModuleConfig&)> edit;
};

class AcceptedValue : public ::testing::TestWithParam<GoodCase> {};

// Every problem is added as a failure of its own, so one run shows all that was wrongly refused.
TEST_P(AcceptedValue, PassesEveryCheck) {
  ModuleConfig config = RichConfig();
  GetParam().edit(config);
  std::vector<ConfigProblem> problems = CheckConfig(config);
  for (const ConfigProblem& problem : problems) ADD_FAILURE() << problem.Text();
}

// Entry 3 is slot 4, a timer with a pulse reaction in the rich configuration. The reference lets a
// case change the slot in place.
EventDefinition& Timer(ModuleConfig& c) {
  return c.event_slots[3].event;
}

// Many cases are the last accepted neighbour of a row in the table of bad files: 4 characters
// against 3, 150 °C against 151, a 5 s pulse timer against 4. The HTCL period is stored as a place
// in the list off, 5, 10, 30, 60 min, counted from 0, so 4 means 60 min.
INSTANTIATE_TEST_SUITE_P(
    Limits, AcceptedValue,
    ::testing::Values(
        GoodCase{"apn_4", [](ModuleConfig& c) { c.gsm_gprs.apn = "a.ru"; }},
        GoodCase{"apn_30", [](ModuleConfig& c) { c.gsm_gprs.apn = std::string(30, 'a'); }},
        GoodCase{"host_30_signs",
                 [](ModuleConfig& c) { c.gsm_gprs.htcl_host = "u:p@h-1_2.ru:80/~a?b=c&d#e!$%"; }},
        GoodCase{"phone_lone_plus", [](ModuleConfig& c) { c.gsm_gprs.phones[0] = "+"; }},
        GoodCase{"phone_20_digits",
                 [](ModuleConfig& c) { c.gsm_gprs.phones[1] = std::string(20, '9'); }},
        GoodCase{"phone_plus_19_digits",
                 [](ModuleConfig& c) { c.gsm_gprs.phones[2] = "+" + std::string(19, '9'); }},
        GoodCase{"gsm_off_gprs_off",
                 [](ModuleConfig& c) { c.gsm_gprs.gsm_enabled = c.gsm_gprs.gprs_enabled = false; }},
        GoodCase{"period_60_min", [](ModuleConfig& c) { c.gsm_gprs.htcl_period = 4; }},
        GoodCase{"address_zeros", [](ModuleConfig& c) { c.network.gateway = "0.0.0.0"; }},
        GoodCase{"timer_pulse_5_s", [](ModuleConfig& c) { Timer(c).period = 5; }},
        GoodCase{"timer_level_1_s",
                 [](ModuleConfig& c) {
                   Timer(c).period = 1;
                   // A period of 1 s passes only together with this line: the slot's own pulse
                   // reaction needs at least 5 s, a level reaction does not.
                   Timer(c).reaction = 1;
                 }},
        GoodCase{"threshold_150", [](ModuleConfig& c) { c.event_slots[6].event.threshold = 150; }},
        GoodCase{"ping_1_min", [](ModuleConfig& c) { c.event_slots[11].event.period = 1; }},
        GoodCase{"output_200", [](ModuleConfig& c) { c.event_slots[19].event.output = 200; }},
        GoodCase{"empty_password", [](ModuleConfig& c) { c.secrets->module_password = ""; }},
        GoodCase{"password_7", [](ModuleConfig& c) { c.secrets->module_password = "Pa$$w0!"; }},
        GoodCase{"pin_zeros", [](ModuleConfig& c) { c.secrets->sim_pin = "0000"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The names the module stores (access point, HTCL host, its password) hold what its grammar
// keeps: visible ASCII without ",". Anything else the module answers with "#ERR", or reads a
// "," as the end of the value.
struct NameCase {
  // A value goes into all three fields, so an accepted one must have 4 to 7 characters: the access
  // point and host take 4 to 30, the password at most 7.
  const char* name;
  std::string value;
  const char* refusal;  // a part of the message; nullptr: accepted
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
  return out << c.name;
}

class ModuleName : public ::testing::TestWithParam<NameCase> {};

// One table serves three fields, so a field that stopped using the common rules would fail here.
TEST_P(ModuleName, IsCheckedByTheModulesGrammarInEveryNameField) {
  const NameCase& c = GetParam();
  struct Field {
    const char* key;
    std::function<void(ModuleConfig&, const std::string&)> set;
  };
  const Field fields[] = {
      {"gsm_gprs.apn", [](ModuleConfig& m, const std::string& v) { m.gsm_gprs.apn = v; }},
      {"gsm_gprs.htcl_host",
       [](ModuleConfig& m, const std::string& v) { m.gsm_gprs.htcl_host = v; }},
      {"secrets.module_password",
       [](ModuleConfig& m, const std::string& v) { m.secrets->module_password = v; }},
  };
  for (const Field& field : fields) {
    // A fresh copy for each field; otherwise the bad value of the previous field would still be
    // there and the count of one problem would be wrong.
    ModuleConfig config = RichConfig();
    field.set(config, c.value);
    std::vector<ConfigProblem> problems = CheckConfig(config);
    if (c.refusal == nullptr) {
      for (const ConfigProblem& problem : problems) ADD_FAILURE() << field.key << problem.Text();
      continue;
    }
    // One bad sign must give one problem, not a second about length. The emoji value has only 3
    // characters, too few for an access point, yet just the character is expected to be reported.
    ASSERT_EQ(problems.size(), 1u) << field.key;
    EXPECT_EQ(problems[0].field, field.key);
    EXPECT_NE(problems[0].message.find(c.refusal), std::string::npos)
        << field.key << ": " << problems[0].message;
    // The key is a char pointer, so one side is made a std::string to compare the text and not the
    // addresses.
    if (field.key == std::string("secrets.module_password")) {
      EXPECT_EQ(problems[0].Text().find(c.value), std::string::npos) << "a secret was quoted";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ModuleName,
    ::testing::Values(
        NameCase{"comma", "a,b.ru", "the character \",\", which the module does not keep"},
        NameCase{"blank", "ab cd", "a blank, which the module does not keep in a name"},
        NameCase{"leading_blank", " abcd", "a blank"},
        NameCase{"tab", "ab\tcd", "control character"},
        NameCase{"line_feed", "ab\ncd", "control character"},
        NameCase{"del",
                 "ab\x7F"
                 "cd",
                 "control character"},
        NameCase{"cyrillic", "жжжж", "which the module does not keep in a name (Latin letters"},
        NameCase{"euro_sign", "€uro", "which the module does not keep in a name"},
        NameCase{"no_break_space", "ab\u00A0cd", "which the module does not keep in a name"},
        NameCase{"emoji", "ab\U0001F600", "cannot hold"},
        NameCase{"semicolon", "ab;cd", "\";\", which is not allowed"},
        NameCase{"good_letters", "abcd", nullptr},
        // Every visible sign, a few at a time (the password holds at most seven).
        NameCase{"good_signs_1", "a!\"#$%&", nullptr}, NameCase{"good_signs_2", "'()*+-.", nullptr},
        NameCase{"good_signs_3", "/:<=>?@", nullptr}, NameCase{"good_signs_4", "[\\]^_`{", nullptr},
        NameCase{"good_signs_5", "|}~Zz09", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The lengths are 31, 3 and 8. The first two messages tell the length found; the password's does
// not, and comparing the full text keeps it so.
TEST(ConfigChecks, ANameOutsideTheModulesLengthsIsRefused) {
  ModuleConfig config = RichConfig();
  config.gsm_gprs.apn = std::string(31, 'a');
  config.gsm_gprs.htcl_host = "abc";
  config.secrets->module_password = "12345678";
  std::vector<ConfigProblem> problems = CheckConfig(config);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].Text(), "gsm_gprs.apn: must be 4 to 30 characters long (is 31)");
  EXPECT_EQ(problems[1].Text(), "gsm_gprs.htcl_host: must be 4 to 30 characters long (is 3)");
  EXPECT_EQ(problems[2].Text(), "secrets.module_password: must be at most 7 characters long");
}

TEST(ConfigChecks, AFreeSlotIsNotChecked) {
  ModuleConfig config = RichConfig();
  // In a defined slot the period of 0 set below would be refused, so an empty result shows that
  // the flag is looked at first.
  config.event_slots[3].defined = false;
  config.event_slots[3].event.period = 0;
  EXPECT_TRUE(CheckConfig(config).empty());
}

// The second argument is the number of dots: 3 for the four numbers of an IP address, 5 for the
// six of a MAC address, which is written here in decimal.
TEST(ConfigChecks, DottedAddressesAreReadAsThePagesReadThem) {
  EXPECT_TRUE(IsDottedAddress("192.168.0.1", 3));
  EXPECT_TRUE(IsDottedAddress("0.4.163.17.34.51", 5));
  for (const char* bad : {"", ".", "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.4.5", "1.2.3.0256",
                          "1.2.3.a", "1.2.3.-4", " 1.2.3.4", "1.2.3.4 "}) {
    // The quotes in the output make an empty value or a blank at either end visible.
    EXPECT_FALSE(IsDottedAddress(bad, 3)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace tavro::testing
