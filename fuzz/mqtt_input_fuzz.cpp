// What reaches the MQTT bridge from outside: a message on a command topic from anyone who may
// publish on the broker, and the bridge's configuration file. The first byte picks which.
//
// Promises checked:
//  - a command message is either refused with a reason or accepted as exactly one module line:
//    CR LF last and nowhere else, no NUL, at most 64 characters; nothing retained and no payload
//    over the limit is ever accepted; raw lines only reach modules that allow them;
//  - a configuration file is either read or refused with a line number inside the file (or the
//    one after it), never both; every module read has a name and an address.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "mqtt/bridge_config.h"
#include "mqtt/command_filter.h"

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
  }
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
  for (const ModuleEntry& module : config->modules) {
    FUZZ_CHECK(!module.name.empty());
    FUZZ_CHECK(!module.address.empty());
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
