// The values the forms accept pass the checks, up to their limits. (What they refuse, and the
// messages, are in the table of bad files.)

#include "config/config_checks.h"

#include <gtest/gtest.h>

#include <functional>

#include "config_samples.h"

namespace tavro::testing {
namespace {

struct GoodCase {
  const char* name;
  std::function<void(ModuleConfig&)> edit;
};

class AcceptedValue : public ::testing::TestWithParam<GoodCase> {};

TEST_P(AcceptedValue, PassesEveryCheck) {
  ModuleConfig config = RichConfig();
  GetParam().edit(config);
  std::vector<ConfigProblem> problems = CheckConfig(config);
  for (const ConfigProblem& problem : problems) ADD_FAILURE() << problem.Text();
}

EventDefinition& Timer(ModuleConfig& c) {
  return c.event_slots[3].event;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, AcceptedValue,
    ::testing::Values(
        GoodCase{"apn_4", [](ModuleConfig& c) { c.gsm_gprs.apn = "a.ru"; }},
        GoodCase{"apn_30", [](ModuleConfig& c) { c.gsm_gprs.apn = std::string(30, 'a'); }},
        // Thirty Cyrillic letters are thirty characters, though sixty UTF-8 bytes.
        GoodCase{"host_cyrillic_30",
                 [](ModuleConfig& c) {
                   c.gsm_gprs.htcl_host.clear();
                   for (int i = 0; i < 30; ++i) c.gsm_gprs.htcl_host += "ж";
                 }},
        GoodCase{"host_euro_sign", [](ModuleConfig& c) { c.gsm_gprs.htcl_host = "€uro.host"; }},
        GoodCase{"host_with_comma", [](ModuleConfig& c) { c.gsm_gprs.htcl_host = "a,b.ru"; }},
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
                   Timer(c).reaction = 1;
                 }},
        GoodCase{"threshold_150", [](ModuleConfig& c) { c.event_slots[6].event.threshold = 150; }},
        GoodCase{"ping_1_min", [](ModuleConfig& c) { c.event_slots[11].event.period = 1; }},
        GoodCase{"output_200", [](ModuleConfig& c) { c.event_slots[19].event.output = 200; }},
        GoodCase{"empty_password", [](ModuleConfig& c) { c.secrets->module_password = ""; }},
        GoodCase{"password_7", [](ModuleConfig& c) { c.secrets->module_password = "Пароль7"; }},
        GoodCase{"pin_zeros", [](ModuleConfig& c) { c.secrets->sim_pin = "0000"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigChecks, AFreeSlotIsNotChecked) {
  ModuleConfig config = RichConfig();
  config.event_slots[3].defined = false;
  config.event_slots[3].event.period = 0;
  EXPECT_TRUE(CheckConfig(config).empty());
}

TEST(ConfigChecks, DottedAddressesAreReadAsThePagesReadThem) {
  EXPECT_TRUE(IsDottedAddress("192.168.0.1", 3));
  EXPECT_TRUE(IsDottedAddress("0.4.163.17.34.51", 5));
  for (const char* bad : {"", ".", "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.4.5", "1.2.3.0256",
                          "1.2.3.a", "1.2.3.-4", " 1.2.3.4", "1.2.3.4 "}) {
    EXPECT_FALSE(IsDottedAddress(bad, 3)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace tavro::testing
