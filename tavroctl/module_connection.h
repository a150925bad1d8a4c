#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "headless/headless_loop.h"
#include "headless/headless_module.h"
#include "tavroctl/command_line.h"

namespace tavro::ctl {

// One module session for one subcommand: the calling thread plays the window thread whenever
// it waits. Failures are said on standard error as they happen.
class ModuleConnection {
 public:
  // Takes --timeout and --log-dir from `line`.
  explicit ModuleConnection(const CommandLine& line);

  // Connects to `address`; false (and said why) when no session runs afterwards.
  bool Open(const std::string& address);
  // Runs the session until `done` holds; false (and said why, naming `what`) when the time is up
  // or the connection is lost first.
  bool WaitFor(const std::function<bool()>& done, const std::string& what);
  bool WaitFor(const std::function<bool()>& done, const std::string& what,
               std::chrono::milliseconds timeout);
  // Every status group, the parameters and the event table.
  bool WaitForFullReading() {
    return WaitFor([this] { return session_.HasFullReading(); }, "a full reading");
  }
  // Runs the session for `length`; false when the connection was lost meanwhile.
  bool RunFor(std::chrono::milliseconds length);

  HeadlessModule& session() { return session_; }
  HeadlessLoop& loop() { return loop_; }
  const std::string& address() const { return address_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // The address of the command line, checked: false and *error for a bad one.
  static bool CheckAddress(const std::string& address, std::string* error);

 private:
  void SayLost();

  HeadlessLoop loop_;
  HeadlessModule session_{loop_};
  std::chrono::milliseconds timeout_{10000};
  std::string address_;
};

}  // namespace tavro::ctl
