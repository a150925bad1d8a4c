#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_diff.h"
#include "config/config_file.h"
#include "config/config_from_state.h"
#include "config/config_texts.h"
#include "config/config_writer.h"
#include "config/write_plan.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/subcommand.h"
#include "tavroctl/terminal_text.h"

namespace tavro::ctl {

namespace {

volatile std::sig_atomic_t interrupted = 0;

// Says the write's progress on standard error and keeps its outcome for the main thread.
class ProgressLines : public ConfigWriteListener {
 public:
  void OnProgress(size_t sent, size_t total, const std::string& shown) override {
    std::fprintf(stderr, "line %zu of %zu: %s\n", sent, total, TerminalText(shown).c_str());
  }
  void OnReadingBack() override {
    std::fprintf(stderr, "Reading the configuration back from the module…\n");
  }
  void OnDone(const ConfigWriteOutcome& outcome) override {
    std::lock_guard<std::mutex> guard(lock_);
    outcome_ = outcome;
    done_ = true;
  }
  bool Done() {
    std::lock_guard<std::mutex> guard(lock_);
    return done_;
  }
  ConfigWriteOutcome Outcome() {
    std::lock_guard<std::mutex> guard(lock_);
    return outcome_;
  }

 private:
  std::mutex lock_;
  bool done_ = false;
  ConfigWriteOutcome outcome_;
};

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunSave(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 2) return UsageError("save", "needs ADDR and FILE");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("save", error);
  const bool secrets = line.Has("--with-secrets");
  ModuleConnection module(line);
  if (!module.Open(words[0]) || !module.WaitForFullReading()) return kExitModuleFailure;
  ModuleConfig config = ConfigFromDeviceState(module.session().Recorded().record, secrets,
                                              ConfigTimeText(std::chrono::system_clock::now()));
  if (!WriteConfigFile(words[1], config, &error)) {
    return Fail(kExitModuleFailure, "The configuration was not saved.\n\n" + error);
  }
  std::printf("The configuration of %s was saved to\n%s%s\n",
              TerminalText(ModuleText(config)).c_str(), words[1].c_str(),
              secrets ? "\n(with the PIN and the module password; readable by you only)" : "");
  return kExitSuccess;
}

// The groups --without names; checked before anything goes near the module.
bool GroupsLeftOut(const CommandLine& line, std::vector<ConfigGroup>* groups, std::string* error) {
  for (const std::string& key : line.Values("--without")) {
    bool known = false;
    for (ConfigGroup group : {ConfigGroup::kGsmGprs, ConfigGroup::kNetwork,
                              ConfigGroup::kEventTable, ConfigGroup::kSecrets}) {
      if (key != ConfigGroupKey(group)) continue;
      groups->push_back(group);
      known = true;
    }
    if (!known) {
      *error = "--without takes gsm_gprs, network, event_table or secrets, not '" + key + "'";
      return false;
    }
  }
  return true;
}

// The window's preview: the groups to write, ticked or not, and what differs.
void ChooseGroups(const CommandLine& line, const std::vector<ConfigGroup>& left_out,
                  WriteChoice& choice) {
  if (line.Has("--include-network")) choice.network = true;
  if (line.Has("--replace-table")) choice.replace_table = true;
  for (ConfigGroup group : left_out) choice.Set(group, false);
}

void PrintPreview(const ModuleConfig& current, const ModuleConfig& file,
                  const WriteChoice& choice) {
  for (const GroupDiff& group : DiffConfigs(current, file)) {
    std::string title = ConfigGroupTitle(group.group);
    if (!group.changed()) {
      std::printf("%s: no change\n", TerminalText(title).c_str());
      continue;
    }
    std::printf("%s%s:\n", TerminalText(title).c_str(),
                choice.Includes(group.group) ? "" : " (not written)");
    for (const DiffRow& row : group.rows) {
      if (!row.changed) continue;
      std::printf("  %s: \"%s\" -> \"%s\"\n", TerminalText(row.label).c_str(),
                  TerminalText(row.current).c_str(), TerminalText(row.file).c_str());
    }
  }
}

int RunApply(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 2) return UsageError("apply", "needs ADDR and FILE");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("apply", error);
  std::vector<ConfigGroup> left_out;
  if (!GroupsLeftOut(line, &left_out, &error)) return UsageError("apply", error);
  // The file is read and checked before anything goes near the module.
  ConfigReadResult read = ReadConfigFile(words[1]);
  if (!read.ok()) {
    return Fail(kExitUsage, BaseName(words[1]) +
                                " cannot be loaded into the module. Nothing was sent.\n\n" +
                                read.Message());
  }
  const ModuleConfig& file = *read.config;

  ModuleConnection module(line);
  if (!module.Open(words[0]) || !module.WaitForFullReading()) return kExitModuleFailure;
  ModuleConfig current = ConfigFromDeviceState(module.session().Recorded().record, true);
  WriteChoice choice = DefaultWriteChoice(current, file);
  const bool other_module = !choice.network;
  ChooseGroups(line, left_out, choice);

  std::printf("%s\n",
              TerminalText(ConfigFileHeading(file, BaseName(words[1]), current), true).c_str());
  if (other_module && !choice.network) {
    std::printf(
        "The file comes from another module. Its network settings are not written unless you "
        "give --include-network: two modules with one address would clash.\n");
  }
  PrintPreview(current, file, choice);
  WritePlan plan = PlanWrite(current, file, choice);
  std::printf("%s\n", PlanSummary(plan).c_str());
  std::fflush(stdout);
  if (plan.lines.empty() || line.Has("--dry-run")) return kExitSuccess;

  auto progress = std::make_shared<ProgressLines>();
  Session& session = module.session().session();
  bool started = false;
  module.loop().Call([&] {
    started = StartConfigWrite(session, module.session().recorder(), plan, file, choice, progress);
  });
  if (!started) {
    return Fail(kExitModuleFailure,
                "Nothing was written: the module is not connected, or the settings forms are "
                "still writing.");
  }
  // Ctrl+C stops the write after the line in flight, as the progress dialog's Cancel does.
  interrupted = 0;
  auto* previous = std::signal(SIGINT, [](int) { interrupted = 1; });
  bool cancelled = false;
  module.loop().RunUntil(
      [&] {
        if (interrupted && !cancelled) {
          cancelled = true;
          session.CancelPreparedLines();
        }
        return progress->Done();
      },
      std::chrono::hours(1));
  std::signal(SIGINT, previous);
  ConfigWriteOutcome outcome = progress->Outcome();
  std::printf("%s\n", TerminalText(outcome.Text(), true).c_str());
  return outcome.confirmed() ? kExitSuccess : kExitModuleFailure;
}

}  // namespace

Subcommand SaveSubcommand() {
  return {"save",
          "save ADDR[:PORT] FILE [--with-secrets]",
          "save the module's configuration into a file",
          "Reads the module's settings and event table and writes them to FILE as the\n"
          "window's \"Save module configuration\" does. Without --with-secrets the PIN\n"
          "and the module password are left out; with it the file is created readable\n"
          "and writable by its owner only.",
          ModuleOptions({{"--with-secrets", nullptr, "include the PIN and the module password"}}),
          RunSave};
}

Subcommand ApplySubcommand() {
  return {
      "apply",
      // Continued under the first argument of "Usage: tavroctl apply ...".
      "apply ADDR[:PORT] FILE [--replace-table] [--include-network] [--without GROUP]\n"
      "                      [--dry-run]",
      "write a configuration file into the module and read it back",
      "Checks FILE as the window's \"Load configuration into module\" does (a refused\n"
      "file, like any bad argument, exits with 2 before connecting), shows what\n"
      "differs, writes only that through the settings batch (a progress line per\n"
      "line on standard error), then reads the configuration back and compares it\n"
      "with the file. Every group the file holds is written, except the network\n"
      "settings of a file that comes from another module (by serial number). When\n"
      "the module answers a line with \"#ERR\" the write stops there, names the line\n"
      "and exits with 1.",
      ModuleOptions({{"--replace-table", nullptr,
                      "delete the slots the file leaves free (otherwise the module keeps them)"},
                     {"--include-network", nullptr,
                      "write the network settings even from another module's file"},
                     {"--without", "GROUP",
                      "leave out gsm_gprs, network, event_table or secrets (repeatable)"},
                     {"--dry-run", nullptr, "show what would be written and write nothing"}}),
      RunApply};
}

}  // namespace tavro::ctl
