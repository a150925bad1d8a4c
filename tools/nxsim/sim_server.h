#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "nxsim/junk_generator.h"
#include "nxsim/module_model.h"
#include "nxsim/sim_options.h"
#include "platform/socket.h"

namespace tavro {

// The TCP side of the simulator: listens on one loopback address, serves one connection at
// a time with a ModuleModel that lives as long as the server (so settings survive a
// reconnect, as they survive on the device), and applies the fault modes to what it sends.
// Single-threaded: one poll loop waits for input, the next status round, the next chunk,
// the drop deadline and the stop request at once.
class SimServer {
 public:
  // `stop` becomes readable when the server is to stop (see platform::StopSignal).
  SimServer(const SimOptions& options, platform::NativeSocket stop);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Takes the serial number and set-up commands of the options, binds and listens; on failure
  // says why on stderr and returns false.
  bool Listen();

  // Serves connections until a stop is requested.
  void Run();

 private:
  enum class ConnectionEnd { kClientClosed, kModuleClosed, kDropped, kFailed, kStop };

  ConnectionEnd Serve(platform::Socket& connection);
  void Queue(const std::vector<std::string>& lines);
  void UpdateClock();
  void Print(std::string_view direction, std::string_view line) const;
  void Say(const std::string& text) const;
  // A command of --ignore: taken in, then neither acted on nor answered.
  bool Ignored(std::string_view line) const;

  SimOptions options_;
  platform::NativeSocket stop_;
  platform::Socket listener_;
  ModuleModel model_;
  JunkGenerator junk_;
  std::string pending_;  // bytes queued for the connection, not yet written
  std::chrono::steady_clock::time_point clock_checked_;
};

}  // namespace tavro
