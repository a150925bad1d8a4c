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

int RunBridgeCommand(const std::string& config_path, const BridgeFrontMaker& serve_web) {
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
  std::string why;
  std::unique_ptr<BridgeFront> front;
  if (config->web.present) {
    if (!serve_web) {
      Say(config_path + ":" + std::to_string(config->web.line) +
          ": [web] is not served by this build; the modules are bridged without it");
    } else if (front = serve_web(*config, config_path, &why); !front) {
      Say(why);
      return kExitRefused;
    }
  }
  // The page is up before the first module connects: a port that is taken stops the bridge
  // before any module has been asked for anything.
  if (front && !front->Start(&why)) {
    Say(why);
    return kExitRunning;
  }
  MqttBridge bridge(std::move(*config), std::move(credentials), Say,
                    front ? front->Modules() : BridgedModuleMaker{});
  if (!bridge.Start(&why)) {
    Say(why);
    return kExitRunning;  // the bridge stops first as it goes, then the page (declared before it)
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  Say(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  // The broker hears every module go offline while the sessions still run; then the page's
  // sessions end as the user ends them.
  bridge.Stop();
  if (front) front->Stop();
  return 0;
}

}  // namespace tavro
