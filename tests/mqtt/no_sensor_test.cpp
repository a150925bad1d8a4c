// One temperature, every reader: the main page's call, the history, the broker's topic and
// tavroctl's status (text and JSON) must all take the same readings for "no sensor".

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "page/main_page_calls.h"
#include "history/history_recorder.h"
#include "page/page_functions.h"
#include "link/temperature.h"
#include "mqtt/module_topics.h"
#include "tavroctl/status_report.h"

namespace tavro {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The main page's own test of a temperature argument: parseFloat(text) < -200. parseFloat takes
// a leading number only ("nan" and "-inf" are none to it, NaN compares false), so a text with
// anything else is read as no number at all.
bool PageShowsNoSensor(const std::string& text) {
  if (text.empty() || text.find_first_not_of("-.0123456789") != std::string::npos) return false;
  return std::strtod(text.c_str(), nullptr) < -200;
}

// The three temperature arguments of the main page's call for the record.
std::vector<std::string> PageArguments(const DeviceState& state) {
  for (const PageFunctionCall& call : MainPageCalls(state)) {
    if (call.name == page_function::kUpdateTemperatures) return call.args;
  }
  ADD_FAILURE() << "no temperature call";
  return {};
}

// What the history keeps of one analogue reply carrying the record's temperatures.
SampleStore HistoryOf(const DeviceState& state) {
  HistoryRecorder recorder([] { return int64_t{1'700'000'000'000}; });
  recorder.OnSessionStarted("127.0.27.1");
  recorder.OnLineReceived("#VER,1,2.10,CL40-27\r\n", state);
  recorder.OnLineReceived("#A,520,462,478,0\r\n", state);
  std::string serial;
  SampleStore store;
  recorder.CopyShown(&serial, &store);
  return store;
}

std::map<std::string, std::string> Topics(const DeviceState& state) {
  std::map<std::string, std::string> topics;
  for (const TopicValue& value : ModuleTopicValues(state)) topics[value.topic] = value.payload;
  return topics;
}

// The three readings of tavroctl's "Temperatures:" line.
std::vector<std::string> StatusTextReadings(const DeviceState& state) {
  const std::string text = ctl::StatusText(state);
  const std::string label = "Temperatures:";
  const size_t start = text.find(label);
  if (start == std::string::npos) return {};
  std::string line =
      text.substr(start + label.size(), text.find('\n', start) - start - label.size());
  std::vector<std::string> readings;
  size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = line.find(' ', at);
    readings.push_back(line.substr(at, end - at));
    at = end;
  }
  if (!readings.empty() && readings.back() == "°C") readings.pop_back();
  return readings;
}

struct Row {
  const char* name;
  float celsius;
  bool no_sensor;
  const char* page;  // the page call's argument
  const char* topic;
  const char* text;  // in tavroctl's status
};

TEST(NoSensor, ThePageTheHistoryTheTopicsAndTavroctlAgree) {
  const Row rows[] = {
      {"the module's -273", -273.0f, true, "-273.00", "n/a", "n/a"},
      {"a garbled report's NaN", kNaN, true, "-273.00", "n/a", "n/a"},
      {"just above -273", -272.9f, true, "-272.90", "n/a", "n/a"},
      {"below -273", -300.0f, true, "-300.00", "n/a", "n/a"},
      {"minus infinity", -kInfinity, true, "-273.00", "n/a", "n/a"},
      {"rounding onto the border", -200.004f, true, "-273.00", "n/a", "n/a"},
      {"the border itself", -200.0f, false, "-200.00", "-200.0", "-200.00"},
      {"zero", 0.0f, false, "0.00", "0.0", "0.00"},
      {"hot", 150.0f, false, "150.00", "150.0", "150.00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsNoSensor(row.celsius), row.no_sensor);
    DeviceState state;
    state.reported = DeviceState::kReportedAll;
    std::strcpy(state.serial_number, "CL40-27");
    // The row's reading on the middle sensor, between two ordinary ones.
    state.temperature[0] = 21.5f;
    state.temperature[1] = row.celsius;
    state.temperature[2] = 22.25f;

    const std::vector<std::string> page = PageArguments(state);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[1], row.page);
    EXPECT_EQ(PageShowsNoSensor(page[1]), row.no_sensor) << page[1];
    EXPECT_EQ(page[0], "21.50");
    EXPECT_FALSE(PageShowsNoSensor(page[0]));

    const SampleStore history = HistoryOf(state);
    ASSERT_EQ(history.Count(Reading::kAnalogue), 1u);
    const double kept = history.Value(Series::kTemperature2, 0);
    EXPECT_EQ(std::isnan(kept), row.no_sensor) << "a gap in the history means no sensor";
    if (!row.no_sensor) {
      EXPECT_EQ(kept, static_cast<double>(row.celsius));
    }
    EXPECT_EQ(history.Value(Series::kTemperature1, 0), 21.5);

    const auto topics = Topics(state);
    EXPECT_EQ(topics.at("temperature/2"), row.topic);
    EXPECT_EQ(topics.at("temperature/1"), "21.5");

    EXPECT_EQ(StatusTextReadings(state), (std::vector<std::string>{"21.50", row.text, "22.25"}))
        << ctl::StatusText(state);
    const nlohmann::ordered_json json = ctl::StatusJson(state)["temperatures"];
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[1].is_null(), row.no_sensor) << json.dump();
    if (!row.no_sensor) {
      EXPECT_DOUBLE_EQ(json[1].get<double>(), row.celsius);
    }
    EXPECT_DOUBLE_EQ(json[0].get<double>(), 21.5);
    // The document as a program receives it: null, never a number or "nan".
    const std::string dumped = json.dump();
    EXPECT_EQ(dumped.find("273"), std::string::npos) << dumped;
  }
}

}  // namespace
}  // namespace tavro
