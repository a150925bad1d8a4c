#pragma once

#include <string>
#include <vector>

#include "config/snapshot_keeper.h"
#include "tavroctl/command_line.h"

namespace tavro::ctl {

// One subcommand of tavroctl: its name, how it is called, and what runs it. A new subcommand is
// one more entry in Subcommands().
struct Subcommand {
  const char* name;
  const char* usage;    // after "tavroctl ": "status ADDR[:PORT] [--json]"
  const char* summary;  // one line for the overview
  const char* details;  // the rest of "tavroctl help NAME", before the options
  std::vector<OptionSpec> options;
  int (*run)(const CommandLine& line);
};

// Every subcommand, in the order --help lists them.
const std::vector<Subcommand>& Subcommands();

// Options every subcommand that talks to a module takes (--timeout, --log-dir).
std::vector<OptionSpec> ModuleOptions(std::vector<OptionSpec> own = {});

// The subcommands, each in its own file.
Subcommand StatusSubcommand();
Subcommand SaveSubcommand();
Subcommand ApplySubcommand();
Subcommand SnapshotsSubcommand();
Subcommand RestoreSubcommand();
Subcommand RelaySubcommand();
Subcommand ClockSubcommand();
Subcommand SendSubcommand();
Subcommand ServeSubcommand();
#if defined(TAVRO_WITH_MQTT_BRIDGE) && defined(TAVRO_WEB_SECURE)
Subcommand PasswdSubcommand();
#endif
#ifdef TAVRO_WITH_DOCTOR
Subcommand DoctorSubcommand();
#endif

// "tavroctl: " + text on standard error, and `code` back.
int Fail(int code, const std::string& text);
// A usage mistake in `name`: the text, a pointer to its help, kExitUsage back.
int UsageError(const char* name, const std::string& text);
// On standard error: which snapshot was kept of the module at `address` before a settings
// change, and how to bring it back; or why none was.
void TellKeptSnapshot(const SnapshotKeeper::Outcome& kept, const std::string& address);

}  // namespace tavro::ctl
