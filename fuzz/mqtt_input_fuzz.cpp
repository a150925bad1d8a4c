// What reaches the MQTT bridge from outside: a message on a command topic from anyone who may
// publish on the broker, and the bridge's configuration file. The first byte picks which.
//
// Promises checked:
//  - a command message is either refused with a reason or accepted as exactly one module line:
//    CR LF last and nowhere else, no NUL, at most 64 characters; nothing retained and no payload
//    over the limit is ever accepted; raw lines only reach modules that allow them;
//  - accepted commands in any number wait in a module's queue at most a few deep;
//  - a configuration file is either read or refused with a line number inside the file (or the
//    one after it), never both; every module read has a name and an address;
//  - every topic a configuration read makes (module topics, the bridge's availability and last
//    will, the command subscriptions) is one libmosquitto publishes or subscribes to;
//  - credentials are never read for a broker elsewhere without TLS unless plaintext is allowed.

#include <mosquitto.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "mqtt/bridge_config.h"
#include "mqtt/command_filter.h"
#include "mqtt/command_queue.h"
#include "mqtt/topic_names.h"

namespace {

void CheckCommand(std::string_view input) {
  using namespace tavro;
  static const CommandFilter filter("tavro", {{"boiler", false}, {"gate", true}});
  // The topic ends at the first NUL; the payload is the rest.
  const size_t split = input.find('\0');
  const std::string_view topic = input.substr(0, split);
  const std::string_view payload =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  std::tm now{};
  now.tm_year = 126;
  now.tm_mon = 11;
  now.tm_mday = 15;
  CommandQueue queue;
  for (bool retained : {false, true}) {
    CommandFilter::Decision decision = filter.Decide(topic, payload, retained, now);
    if (!decision.accepted) {
      FUZZ_CHECK(!decision.reason.empty());
      continue;
    }
    FUZZ_CHECK(!retained);
    FUZZ_CHECK(payload.size() <= CommandFilter::kLargestPayload);
    const std::string& line = decision.line;
    FUZZ_CHECK(line.size() >= 3 && line.size() <= 64);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == line.size() - 2);
    FUZZ_CHECK(line.compare(line.size() - 2, 2, "\r\n") == 0);
    if (line.rfind("$NX,", 0) != 0) FUZZ_CHECK(decision.module == 1);  // raw: "gate" only
    for (int i = 0; i < 20; ++i) queue.Add(line);
  }
  size_t waiting = 0;
  for (int second = 0; second < 20; ++second) {
    while (queue.TakeDue(CommandQueue::Clock::time_point{} + std::chrono::seconds(second))) {
      ++waiting;
    }
  }
  FUZZ_CHECK(waiting <= CommandQueue::kLongestRawQueue + 3);
  FUZZ_CHECK(queue.Empty());
}

void CheckConfig(std::string_view text) {
  using namespace tavro;
  ConfigError error;
  std::optional<BridgeConfig> config = ParseBridgeConfig(text, &error);
  if (!config) {
    FUZZ_CHECK(!error.message.empty());
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    FUZZ_CHECK(error.line >= 1 && static_cast<size_t>(error.line) <= lines + 1);
    return;
  }
  auto publishable = [](const std::string& topic) {
    return mosquitto_pub_topic_check2(topic.data(), topic.size()) == MOSQ_ERR_SUCCESS &&
           mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())) ==
               MOSQ_ERR_SUCCESS;
  };
  FUZZ_CHECK(
      publishable(topic_names::BridgeAvailabilityTopic(config->topic_prefix, config->client_id)));
  FUZZ_CHECK(publishable(config->discovery_prefix + "/switch/tavro_x/relay1/config"));
  CommandFilter filter(config->topic_prefix, {});
  for (const std::string& subscription : filter.Subscriptions()) {
    FUZZ_CHECK(mosquitto_sub_topic_check2(subscription.data(), subscription.size()) ==
               MOSQ_ERR_SUCCESS);
  }
  for (const ModuleEntry& module : config->modules) {
    FUZZ_CHECK(!module.name.empty());
    FUZZ_CHECK(!module.address.empty());
    FUZZ_CHECK(publishable(config->topic_prefix + "/" + module.name + "/counter/gprs_connections"));
  }
  if (!config->credentials_file.empty() && config->ca_file.empty() && !config->allow_plaintext) {
    const std::string& host = config->broker_host;
    FUZZ_CHECK(host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    CheckConfig(input);
  } else {
    CheckCommand(input);
  }
  return 0;
}
