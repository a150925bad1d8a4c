#include "mqtt/bridge_command.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "mqtt/bridge_config.h"
#include "mqtt/broker_credentials.h"
#include "mqtt/mqtt_bridge.h"
#include "platform/open_file_limit.h"

namespace tavro {

namespace {

constexpr int kExitRunning = 1;
constexpr int kExitRefused = 2;
constexpr std::streamsize kLargestConfig = 1 << 20;
constexpr size_t kSpareDescriptors = 64;

void Say(const std::string& line) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::fprintf(stderr, "tavroctl bridge: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int RunBridgeCommand(const std::string& config_path) {
  std::ifstream file(config_path, std::ios::binary);
  if (!file) {
    Say("cannot read " + config_path + ": " + std::strerror(errno));
    return kExitRefused;
  }
  std::string text;
  text.resize(kLargestConfig + 1);
  file.read(text.data(), kLargestConfig + 1);
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > static_cast<size_t>(kLargestConfig)) {
    Say(config_path + " is larger than 1 MiB");
    return kExitRefused;
  }

  std::vector<ConfigError> errors;
  std::optional<BridgeConfig> config = ParseBridgeConfig(text, &errors);
  if (!config) {
    for (const ConfigError& error : errors) {
      Say(config_path + ":" + std::to_string(error.line) + ": " + error.message);
    }
    return kExitRefused;
  }
  BrokerCredentials credentials;
  if (!config->credentials_file.empty()) {
    std::string why;
    std::optional<BrokerCredentials> read = BrokerCredentials::Read(config->credentials_file, &why);
    if (!read) {
      Say(why);
      return kExitRefused;
    }
    credentials = std::move(*read);
  }
  if (!config->ca_file.empty() && ::access(config->ca_file.c_str(), R_OK) != 0) {
    Say(config_path + ": ca_file " + config->ca_file + " cannot be read: " + std::strerror(errno));
    return kExitRefused;
  }

  // Every thread started from here on inherits the mask, so only sigwait below sees the stop
  // signals; a module or broker that hangs up must not kill the process through SIGPIPE.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // One socket per module, and some to spare for the broker, the logs and the library.
  const size_t descriptors = config->modules.size() + kSpareDescriptors;
  if (const size_t limit = platform::RaiseOpenFileLimit(descriptors); limit < descriptors) {
    Say("warning: " + std::to_string(config->modules.size()) + " modules need about " +
        std::to_string(descriptors) + " open files, but this process may hold only " +
        std::to_string(limit) +
        " (raise LimitNOFILE or ulimit -n); modules past that stay offline");
  }
  if (config->web.present) {
    // The fleet page keeps sessions of its own for now: say where it is served.
    Say("[web] (line " + std::to_string(config->web.line) +
        ") is served by tavroctl serve --fleet " + config_path + " (tavro-fleet.service)");
  }
  MqttBridge bridge(std::move(*config), std::move(credentials), Say);
  std::string why;
  if (!bridge.Start(&why)) {
    Say(why);
    return kExitRunning;
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  Say(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  bridge.Stop();
  return 0;
}

}  // namespace tavro
