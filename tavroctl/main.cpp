// tavroctl: the Nx-CL40 module from the command line, on the same core as the window.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavroctl/exit_codes.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {
namespace {

// Ends both the overview and each subcommand's help. It repeats the meanings in ExitCode, so a new
// code has to be added in both places.
constexpr const char* kExitCodesText =
    "Exit status:\n"
    "  0  success\n"
    "  1  the module failed: unreachable, connection lost, the write refused or\n"
    "     its read-back differs; or the file could not be written (save)\n"
    "  2  usage: bad arguments, or a configuration file that is refused\n"
    "  3  the module answered the line sent with \"#ERR\" (send)\n"
    "  4  the module could not be watched, or the bundle not written (doctor;\n"
    "     there 1 means the check-up found something)\n";

std::string OverviewText() {
  std::string text =
      "Usage: tavroctl SUBCOMMAND ARGUMENTS...\n"
      "       tavroctl help [SUBCOMMAND] | --help | --version\n\n"
      "Sets up and controls an Nx-CL40 module over TCP (port 2424 unless ADDR:PORT\n"
      "names another), without a window.\n\nSubcommands:\n";
  // The summaries in one column, two blanks after the longest name.
  size_t column = 0;
  for (const Subcommand& command : Subcommands()) {
    // The 4 is two blanks before the name and two after it: "snapshots" has 9 letters and gives
    // column 13, to which shorter names are padded.
    column = std::max(column, std::string_view(command.name).size() + 4);
  }
  for (const Subcommand& command : Subcommands()) {
    std::string name = std::string("  ") + command.name;
    name.resize(column, ' ');
    text += name + command.summary + "\n";
  }
  text +=
      "\nEvery subcommand that talks to a module takes --timeout SECONDS and\n"
      "--log-dir DIR; 'tavroctl help SUBCOMMAND' tells the rest.\n\n";
  text += kExitCodesText;
  return text;
}

std::string SubcommandHelp(const Subcommand& command) {
  std::string text =
      std::string("Usage: tavroctl ") + command.usage + "\n\n" + command.details + "\n\nOptions:\n";
  for (const OptionSpec& option : command.options) {
    std::string name = std::string("  ") + option.name;
    if (option.argument != nullptr) name += std::string(" ") + option.argument;
    // The help text starts at column 24, or two blanks after an option too long for that: "
    // --with-secrets" has 16 characters and is padded to 24, while one of 23 would become 25. The
    // --help line below is spaced by hand to match.
    name.resize(std::max<size_t>(name.size() + 2, 24), ' ');
    text += name + option.help + "\n";
  }
  text += "  --help                show this text\n\n";
  text += kExitCodesText;
  return text;
}

// Only a whole name matches, and null means there is none. The pointer is used after the loop, so
// Subcommands() has to return a lasting list and not a temporary one.
const Subcommand* Find(const std::string& name) {
  for (const Subcommand& command : Subcommands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) {
    // Giving no arguments is a mistake, so the overview goes to standard error with status 2; when
    // asked for, it goes to standard output with 0.
    std::fputs(OverviewText().c_str(), stderr);
    return kExitUsage;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    std::fputs(OverviewText().c_str(), stdout);
    return kExitSuccess;
  }
  if (first == "--version" || first == "-v") {
    std::fputs("tavroctl " TAVRO_VERSION "\n", stdout);
    return kExitSuccess;
  }
  if (first == "help") {
    if (args.size() == 1) {
      std::fputs(OverviewText().c_str(), stdout);
      return kExitSuccess;
    }
    const Subcommand* command = Find(args[1]);
    if (command == nullptr || args.size() > 2) {
      return Fail(kExitUsage, "no subcommand '" + args[1] + "'; try 'tavroctl --help'");
    }
    std::fputs(SubcommandHelp(*command).c_str(), stdout);
    return kExitSuccess;
  }
  const Subcommand* command = Find(first);
  if (command == nullptr) {
    return Fail(kExitUsage, "no subcommand '" + first + "'; try 'tavroctl --help'");
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Runs before Parse, so help wins over mistakes elsewhere: "save --bogus --help" still shows the
  // help. After "--" such a word is an ordinary positional one, and the search stops.
  for (const std::string& word : rest) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      std::fputs(SubcommandHelp(*command).c_str(), stdout);
      return kExitSuccess;
    }
  }
  std::string error;
  std::optional<CommandLine> line = CommandLine::Parse(rest, command->options, &error);
  if (!line) return UsageError(command->name, error);
  // Checked here once for all subcommands, because the ModuleConnection constructor passes over a
  // value it cannot read without a message.
  if (line->Has("--timeout") && !ReadTimeout(line->Value("--timeout"))) {
    return UsageError(command->name,
                      "--timeout needs a number of seconds above 0, at most 3600 "
                      "(not '" +
                          line->Value("--timeout") + "')");
  }
  return command->run(*line);
}

}  // namespace
}  // namespace tavro::ctl

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A module that closes the connection while a line goes out must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Must come before the first output to the stream. With line buffering each finished line goes
  // out at once even into a pipe, where it would otherwise wait for a full block.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return tavro::ctl::Main(std::vector<std::string>(argv + 1, argv + argc));
}
