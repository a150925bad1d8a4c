/*
 * Connects to a module for a subcommand and waits on the session's loop until something has
 * arrived, the time is up or the connection is lost. Open comes first, then the waits; they report
 * their own failures and return false, so the caller only picks the exit status.
 */
#include "tavroctl/module_connection.h"

#include <cstdio>

#include "link/module_address.h"
#include "link/module_command_line.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {

namespace {
// The core's own connect time-out, and a little for the loop to hear of it.
constexpr std::chrono::milliseconds kConnectWait{12000};
}  // namespace

// Fractions survive the conversion: "2.5" becomes 2500 ms. Text that ReadTimeout refuses leaves
// timeout_ at its initial value.
ModuleConnection::ModuleConnection(const CommandLine& line) {
  if (std::optional<double> seconds = ReadTimeout(line.Value("--timeout", "10"))) {
    timeout_ = std::chrono::milliseconds(static_cast<long>(*seconds * 1000));
  }
  session_.SetLogFolder(line.Value("--log-dir"));
}

bool ModuleConnection::CheckAddress(const std::string& address, std::string* error) {
  if (!ParseModuleAddress(address)) {
    *error = "'" + address +
             "' is not a module address (ADDR or ADDR:PORT, port 1 to 65535, at most 31 "
             "characters)";
    return false;
  }
  return true;
}

bool ModuleConnection::Open(const std::string& address) {
  // Kept for the later messages about a lost or silent module.
  address_ = address;
  session_.Connect(address);
  // Waits 2 s longer than the time-out but never above 12 s: a time-out of 3 s gives 5 s, one of
  // 60 s gives 12 s.
  loop_.RunUntil(
      [this] {
        SessionPhase phase = session_.phase();
        return phase == SessionPhase::kUp || phase == SessionPhase::kConnectFailed ||
               phase == SessionPhase::kEnded;
      },
      std::min(timeout_ + std::chrono::milliseconds(2000), kConnectWait));
  if (session_.phase() == SessionPhase::kUp && session_.IsUp()) return true;
  Fail(kExitModuleFailure, "cannot connect to the module at " + address +
                               ": nothing answered there, or the connection was refused");
  return false;
}

void ModuleConnection::SayLost() {
  Fail(kExitModuleFailure, std::string("the connection to the module at ") + address_ +
                               " was lost (" + EndReasonName(session_.end_reason()) + ")");
}

bool ModuleConnection::WaitFor(const std::function<bool()>& done, const std::string& what) {
  return WaitFor(done, what, timeout_);
}

bool ModuleConnection::WaitFor(const std::function<bool()>& done, const std::string& what,
                               std::chrono::milliseconds timeout) {
  // done() is asked again because the loop also stops when the session goes down. If the data
  // arrived and the connection dropped together, the wait still succeeds.
  bool held = loop_.RunUntil([&] { return done() || !session_.IsUp(); }, timeout) && done();
  if (held) return true;
  if (!session_.IsUp()) {
    SayLost();
  } else {
    // Four characters of the number are shown: 3000 ms gives "3.00", 10000 ms gives "10.0".
    Fail(kExitModuleFailure, "the module at " + address_ + " did not send " + what + " within " +
                                 std::to_string(timeout.count() / 1000.0).substr(0, 4) + " s");
  }
  return false;
}

bool ModuleConnection::RunFor(std::chrono::milliseconds length) {
  // The condition comes true only if the connection drops, so normally the full length passes.
  loop_.RunUntil([this] { return !session_.IsUp(); }, length);
  if (session_.IsUp()) return true;
  SayLost();
  return false;
}

}  // namespace tavro::ctl
