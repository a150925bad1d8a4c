// The configuration file's text: what it holds, that it reads back as it was written, and that
// two files compare line by line.

#include "config/config_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "config_samples.h"

namespace tavro::testing {
namespace {

// Checks the text form of a configuration by passing ModuleConfig values through ConfigToJson and
// ConfigFromJson and by looking into the parsed JSON. The round trips compare whole
// configurations, while the field checks compare single JSON values, so a mistake made alike in
// writing and reading still shows. To compare two files, their texts are split into lines and
// matched by position. The configurations come from RichConfig or from the simulated module's
// replies, and the tests share no state.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `b` that `a` does not have at the same place (the files have the same shape).
std::vector<std::string> ChangedLines(const std::string& a, const std::string& b) {
  std::vector<std::string> left = Lines(a), right = Lines(b);
  // A differing count fails the test without stopping it, so the loop below runs to the shorter
  // length and stays inside both vectors.
  EXPECT_EQ(left.size(), right.size());
  std::vector<std::string> changed;
  for (size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
    if (left[i] != right[i]) changed.push_back(right[i]);
  }
  return changed;
}

TEST(ConfigJson, ARichConfigurationReadsBackAsItWasWritten) {
  ModuleConfig config = RichConfig();
  ConfigReadResult read = ConfigFromJson(ConfigToJson(config));
  ASSERT_TRUE(read.ok()) << read.Message();
  EXPECT_EQ(*read.config, config);

  // Without secrets the reader must give back an empty optional; a Secrets holding empty strings
  // would not compare equal.
  config.secrets.reset();
  read = ConfigFromJson(ConfigToJson(config));
  ASSERT_TRUE(read.ok()) << read.Message();
  EXPECT_EQ(*read.config, config);
}

TEST(ConfigJson, TheSimulatedModulesConfigurationReadsBackAsItWasWritten) {
  ModuleModel module = MakeModule();
  ModuleConfig config = ConfigOfModule(module);
  ConfigReadResult read = ConfigFromJson(ConfigToJson(config));
  ASSERT_TRUE(read.ok()) << read.Message();
  EXPECT_EQ(*read.config, config);
  // The module's default table: slots 1, 2, 3 and 5.
  EXPECT_TRUE(config.event_slots[4].defined);
  // Indexes are one less than slot numbers: index 4 is slot 5, and index 3 is slot 4, which the
  // default table leaves free.
  EXPECT_FALSE(config.event_slots[3].defined);
}

TEST(ConfigJson, TheDocumentSaysWhatItIsAndNamesEveryField) {
  nlohmann::json j = nlohmann::json::parse(ConfigToJson(RichConfig()));
  EXPECT_EQ(j["format"], "tavro-module-configuration");
  EXPECT_EQ(j["format_version"], 1);
  EXPECT_EQ(j["module"],
            (nlohmann::json{
                {"model", "Nx-CL40"}, {"serial_number", "CL40-200777"}, {"firmware", "2.10"}}));
  EXPECT_EQ(j["saved_at"], "2024-05-02T08:30:00Z");
  EXPECT_EQ(j["gsm_gprs"]["htcl_period"], "30 min");
  EXPECT_EQ(j["gsm_gprs"]["phone_2"], "");
  EXPECT_EQ(j["network"]["mac_address"], "0.4.163.1.2.3");
  // Fatal, because the checks below index up to 19. Free slots are listed too, so there are 20
  // entries although RichConfig defines five.
  ASSERT_EQ(j["event_table"].size(), 20u);
  EXPECT_EQ(j["event_table"][0], (nlohmann::json{{"slot", 1},
                                                 {"state", "on"},
                                                 {"event", "input_line"},
                                                 {"line", "IN_2"},
                                                 {"transition", "1->0"},
                                                 {"output", "relay_2"},
                                                 {"reaction", "level_1"},
                                                 {"sms_to_phone", 3}}));
  EXPECT_EQ(j["event_table"][1], (nlohmann::json{{"slot", 2}, {"state", "free"}}));
  // Slot 4 is the disabled timer: its state becomes "off", but its definition is still written,
  // with reaction 4 as "pulse_0".
  EXPECT_EQ(j["event_table"][3]["state"], "off");
  EXPECT_EQ(j["event_table"][3]["period_seconds"], 15000);
  EXPECT_EQ(j["event_table"][3]["reaction"], "pulse_0");
  EXPECT_EQ(j["event_table"][6]["sensor"], "TMP_3");
  EXPECT_EQ(j["event_table"][6]["condition"], "<");
  EXPECT_EQ(j["event_table"][6]["threshold_celsius"], -100);
  EXPECT_EQ(j["event_table"][11]["ip_address"], "10.0.0.254");
  EXPECT_EQ(j["event_table"][11]["period_minutes"], 600);
  EXPECT_EQ(j["event_table"][19]["output"], "out_7");
  EXPECT_EQ(j["event_table"][19]["transition"], "any");
  EXPECT_EQ(j["secrets"], (nlohmann::json{{"sim_pin", "4321"}, {"module_password", "pw_7"}}));

  ModuleConfig without = RichConfig();
  without.secrets.reset();
  // The key is left out altogether; a null or an empty object under "secrets" would fail here.
  EXPECT_FALSE(nlohmann::json::parse(ConfigToJson(without)).contains("secrets"));
}

TEST(ConfigJson, TwoSavedFilesDifferInExactlyTheLinesOfTheValuesThatDiffer) {
  ModuleConfig a = RichConfig();
  ModuleConfig b = a;
  b.gsm_gprs.apn = "other.apn.ru";
  b.event_slots[3].event.period = 60;
  b.saved_at = "2024-06-01T00:00:00Z";
  std::string text_a = ConfigToJson(a), text_b = ConfigToJson(b);
  // ElementsAre checks order as well, so the three lines must come in document order. The
  // indentation, two blanks per nesting level, and the closing commas belong to the expected text.
  EXPECT_THAT(
      ChangedLines(text_a, text_b),
      ::testing::ElementsAre("  \"saved_at\": \"2024-06-01T00:00:00Z\",",
                             "    \"apn\": \"other.apn.ru\",", "      \"period_seconds\": 60,"));
  // The same configuration always gives the same text.
  EXPECT_EQ(ConfigToJson(a), text_a);
}

// The names the module stores are plain ASCII; what it reports of itself may be any text.
TEST(ConfigJson, CyrillicTextsAreWrittenAsUtf8Characters) {
  ModuleConfig config = RichConfig();
  config.firmware = "прошивка 2.10";
  std::string text = ConfigToJson(config);
  EXPECT_NE(text.find("\"firmware\": \"прошивка 2.10\""), std::string::npos);
  ConfigReadResult read = ConfigFromJson(text);
  ASSERT_TRUE(read.ok()) << read.Message();
  EXPECT_EQ(read.config->firmware, "прошивка 2.10");
}

TEST(ConfigJson, SlotsMayComeInAnyOrderAndUnlistedSlotsAreFree) {
  nlohmann::json j = nlohmann::json::parse(ConfigToJson(RichConfig()));
  nlohmann::json slots = nlohmann::json::array();
  slots.push_back(j["event_table"][11]);
  slots.push_back(j["event_table"][0]);
  // The table now holds slot 12 followed by slot 1, so the reader has to place entries by their
  // "slot" value and not by position.
  j["event_table"] = slots;
  ConfigReadResult read = ConfigFromJson(j.dump());
  ASSERT_TRUE(read.ok()) << read.Message();
  ModuleConfig expected = RichConfig();
  // Slots 4, 7 and 20 are the ones RichConfig defines and the shortened table omits; they must
  // read as default slots.
  for (int i : {3, 6, 19}) expected.event_slots[i] = EventSlotConfig{};
  EXPECT_EQ(read.config->event_slots, expected.event_slots);
}

}  // namespace
}  // namespace tavro::testing
