/*
 * Runs the save, apply, snapshots and restore subcommands, which move a module's configuration
 * between the module, files and kept snapshots. Each run function checks its word count and the
 * address, connects, waits for a full reading and builds the current configuration from the
 * record. Apply and restore then compare that with a file or snapshot, print the differences, plan
 * the lines and hand the plan to one shared routine that writes and reads back. That routine
 * starts the write through the connection's loop and gets the outcome from a listener.
 */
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
#include "config/snapshot_keeper.h"
#include "config/snapshot_store.h"
#include "config/write_plan.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/subcommand.h"
#include "tavroctl/terminal_text.h"

namespace tavro::ctl {

namespace {

// Set by the SIGINT handler in WriteAndReadBack and polled by the wait there. A signal handler may
// do very little, so it only stores to this flag, and volatile sig_atomic_t is the type the
// language allows for that.
volatile std::sig_atomic_t interrupted = 0;

// Says the write's progress on standard error and keeps its outcome for the main thread.
class ProgressLines : public ConfigWriteListener {
 public:
  // Takes no lock: the line goes straight out and touches none of the fields the main thread
  // reads.
  void OnProgress(size_t sent, size_t total, const std::string& shown) override {
    std::fprintf(stderr, "line %zu of %zu: %s\n", sent, total, TerminalText(shown).c_str());
  }
  void OnReadingBack() override {
    std::fprintf(stderr, "Reading the configuration back from the module…\n");
  }
  // Outcome and flag change under one lock, so a reader that has seen Done() return true gets the
  // finished outcome and not a half-copied one.
  void OnDone(const ConfigWriteOutcome& outcome) override {
    std::lock_guard<std::mutex> guard(lock_);
    outcome_ = outcome;
    done_ = true;
  }
  bool Done() {
    std::lock_guard<std::mutex> guard(lock_);
    return done_;
  }
  // Returns a copy made under the lock, so the caller can use it after the lock is released. Until
  // OnDone has run, the copy is of a default-constructed outcome.
  ConfigWriteOutcome Outcome() {
    std::lock_guard<std::mutex> guard(lock_);
    return outcome_;
  }

 private:
  std::mutex lock_;
  bool done_ = false;
  ConfigWriteOutcome outcome_;
};

// Cuts after the last slash: "/tmp/unit.cfg" gives "unit.cfg", and a path without a slash comes
// back whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunSave(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 2) return UsageError("save", "needs ADDR and FILE");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("save", error);
  // One flag decides both what goes into the configuration and what the closing message says, so
  // the two cannot disagree.
  const bool secrets = line.Has("--with-secrets");
  ModuleConnection module(line);
  if (!module.Open(words[0]) || !module.WaitForFullReading()) return kExitModuleFailure;
  ModuleConfig config = ConfigFromDeviceState(module.session().Recorded().record, secrets,
                                              ConfigTimeText(std::chrono::system_clock::now()));
  // A file that cannot be written ends with status 1 as a module failure does; ExitCode counts
  // both there.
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
  // Values gives every --without on the line, so the option can be repeated, and with none of them
  // the list stays empty and the check succeeds. Groups found before an unknown key stay in
  // *groups; the caller gives up on false, so they are not used.
  for (const std::string& key : line.Values("--without")) {
    bool known = false;
    // The key is matched against these groups only. A new group has to be added here and to the
    // message below, or --without will refuse it.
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
  // The order settles conflicts: options that switch something on come first and --without last,
  // so "--include-network --without network" leaves the network out. What no option names keeps
  // the default the caller put into `choice`.
  if (line.Has("--include-network")) choice.network = true;
  if (line.Has("--replace-table")) choice.replace_table = true;
  for (ConfigGroup group : left_out) choice.Set(group, false);
}

// Both callers pass the same two configurations and the same choice on to PlanWrite, so the
// preview and the plan start from the same data.
void PrintPreview(const ModuleConfig& current, const ModuleConfig& file,
                  const WriteChoice& choice) {
  for (const GroupDiff& group : DiffConfigs(current, file)) {
    std::string title = ConfigGroupTitle(group.group);
    if (!group.changed()) {
      std::printf("%s: no change\n", TerminalText(title).c_str());
      continue;
    }
    // A group that differs but is left out is still listed with its rows, so the user sees what
    // will stay different in the module.
    std::printf("%s%s:\n", TerminalText(title).c_str(),
                choice.Includes(group.group) ? "" : " (not written)");
    for (const DiffRow& row : group.rows) {
      if (!row.changed) continue;
      std::printf("  %s: \"%s\" -> \"%s\"\n", TerminalText(row.label).c_str(),
                  TerminalText(row.current).c_str(), TerminalText(row.file).c_str());
    }
  }
}

// Writes the plan through the settings batch, keeping a snapshot of the module's configuration
// first, then reads back: the end of every apply and restore.
int WriteAndReadBack(ModuleConnection& module, const WritePlan& plan, const ModuleConfig& file,
                     const WriteChoice& choice) {
  // Handed to the write as a shared pointer and polled here as well, so both ends work on the same
  // object.
  auto progress = std::make_shared<ProgressLines>();
  Session& session = module.session().session();
  SnapshotKeeper keeper(module.session().recorder(), SnapshotStore::ForUser());
  bool started = false;
  // The watcher is set only around the start of the write and cleared in the same call, because
  // keeper is a local object and the session must not hold a pointer to it after this function
  // returns. `started` and keeper.last() are read straight afterwards, so Call must have run the
  // lambda to its end by then.
  module.loop().Call([&] {
    session.SetSettingsWatcher(&keeper);
    started = StartConfigWrite(session, module.session().recorder(), plan, file, choice, progress);
    session.SetSettingsWatcher(nullptr);
  });
  // Tested before the snapshot is announced, so a write that did not start promises no snapshot.
  if (!started) {
    return Fail(kExitModuleFailure,
                "Nothing was written: the module is not connected, or the settings forms are "
                "still writing.");
  }
  // Told before the wait, so the user knows the way back even if the write then fails or is
  // stopped.
  TellKeptSnapshot(keeper.last(), module.address());
  // Ctrl+C stops the write after the line in flight, as the progress dialog's Cancel does.
  interrupted = 0;
  // The lambda captures nothing, since only then does it convert to the plain function pointer
  // that signal() takes; that is why the flag lives outside the function. The flag is cleared
  // before the handler goes in, so an earlier interrupt cannot cancel this write. The former
  // handler is kept to be put back.
  auto* previous = std::signal(SIGINT, [](int) { interrupted = 1; });
  bool cancelled = false;
  module.loop().RunUntil(
      [&] {
        // The wait's condition also does the cancelling. The flag stays set once Ctrl+C was
        // pressed, so `cancelled` keeps later looks from cancelling again. Cancelling does not end
        // the wait: it goes on until the listener has an outcome, or the hour is over.
        if (interrupted && !cancelled) {
          cancelled = true;
          session.CancelPreparedLines();
        }
        return progress->Done();
      },
      std::chrono::hours(1));
  // Put back once the wait is over, so Ctrl+C again does what it did before the write.
  std::signal(SIGINT, previous);
  ConfigWriteOutcome outcome = progress->Outcome();
  std::printf("%s\n", TerminalText(outcome.Text(), true).c_str());
  return outcome.confirmed() ? kExitSuccess : kExitModuleFailure;
}

// Goes from the cheap checks to the costly ones: words, address, groups, the file, and only then
// the connection. A mistake in any of the first four ends with 2 and a module that cannot be
// reached with 1, so a script can tell them apart.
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
  // A reference into `read`, which lives to the end of the function. The optional may be
  // dereferenced only because ok() was tested above.
  const ModuleConfig& file = *read.config;

  ModuleConnection module(line);
  if (!module.Open(words[0]) || !module.WaitForFullReading()) return kExitModuleFailure;
  // Built with the secrets, so that a file that holds them can be compared with what the module
  // has.
  ModuleConfig current = ConfigFromDeviceState(module.session().Recorded().record, true);
  WriteChoice choice = DefaultWriteChoice(current, file);
  // Taken from the defaults before the options change them. After ChooseGroups, a network group
  // that is off by default could no longer be told from one that --without switched off.
  const bool other_module = !choice.network;
  ChooseGroups(line, left_out, choice);

  std::printf("%s\n",
              TerminalText(ConfigFileHeading(file, BaseName(words[1]), current), true).c_str());
  // With --include-network the group is on again by now, and the note is not printed.
  if (other_module && !choice.network) {
    std::printf(
        "The file comes from another module. Its network settings are not written unless you "
        "give --include-network: two modules with one address would clash.\n");
  }
  PrintPreview(current, file, choice);
  WritePlan plan = PlanWrite(current, file, choice);
  std::printf("%s\n", PlanSummary(plan).c_str());
  // The preview goes to standard output and the progress lines to standard error; flushing here
  // keeps the preview ahead of them when both end up in one place.
  std::fflush(stdout);
  // An empty plan counts as success, as there is nothing to send. A dry run also ends here: the
  // module has been read, but nothing was written.
  if (plan.lines.empty() || line.Has("--dry-run")) return kExitSuccess;

  return WriteAndReadBack(module, plan, file, choice);
}

// The module's serial number and configuration now, for the snapshot commands.
bool ReadModule(ModuleConnection& module, const std::string& address, bool secrets,
                ModuleConfig* current) {
  // On false *current is left as it was, and callers return before using it.
  if (!module.Open(address) || !module.WaitForFullReading()) return false;
  *current = ConfigFromDeviceState(module.session().Recorded().record, secrets);
  return true;
}

int RunSnapshots(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 1) return UsageError("snapshots", "needs ADDR");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("snapshots", error);
  ModuleConnection module(line);
  ModuleConfig current;
  // The module has to be read even for a plain list, because snapshots are looked up by the serial
  // number and that comes from the reading.
  if (!ReadModule(module, words[0], false, &current)) return kExitModuleFailure;
  const std::vector<SnapshotEntry> entries = SnapshotStore::ForUser().List(current.serial_number);
  if (entries.empty()) {
    std::printf("No snapshots of %s: one is kept before every settings change.\n",
                TerminalText(ModuleText(current)).c_str());
    return kExitSuccess;
  }
  std::printf("Snapshots of %s, newest first (restore one by its number or name):\n",
              TerminalText(ModuleText(current)).c_str());
  // What changed after a snapshot is what differs in the next one, or in the module now.
  ModuleConfig after = current;
  // Numbers start at 1 for the newest entry while the list holds the newest last: with 3 entries,
  // number 1 is index 2 and number 3 is index 0.
  for (size_t number = 1; number <= entries.size(); ++number) {
    const SnapshotEntry& entry = entries[entries.size() - number];
    ConfigReadResult read = ReadSnapshot(entry);
    std::printf("%2zu  %s\n", number, entry.name.c_str());
    // A snapshot that cannot be read is listed with its reason and leaves `after` alone, so the
    // next older one is compared with the nearest newer one that could be read. If number 2 of 3
    // is damaged, number 3 shows all that changed between it and number 1.
    if (!read.ok()) {
      std::printf("      cannot be read: %s\n", TerminalText(read.Message()).c_str());
      continue;
    }
    const std::vector<std::string> changes = ChangedValues(*read.config, after);
    if (changes.empty()) std::printf("      nothing changed after it\n");
    // Only the first change carries the label; the others get blanks in its place.
    for (size_t i = 0; i < changes.size(); ++i) {
      std::printf("      %s %s\n", i == 0 ? "changed after:" : "              ",
                  TerminalText(changes[i]).c_str());
    }
    // Steps back in time, so a change shows under the snapshot it followed and is not counted
    // again from the module's present state.
    after = *read.config;
  }
  return kExitSuccess;
}

int RunRestore(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.empty() || words.size() > 2) return UsageError("restore", "needs ADDR [SNAPSHOT]");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("restore", error);
  ModuleConnection module(line);
  ModuleConfig current;
  if (!ReadModule(module, words[0], true, &current)) return kExitModuleFailure;
  const std::vector<SnapshotEntry> entries = SnapshotStore::ForUser().List(current.serial_number);
  // `entries` lives unchanged to the end of the function, so a pointer to one of its elements
  // stays good.
  const SnapshotEntry* chosen = nullptr;
  if (words.size() == 2) {
    chosen = FindSnapshot(entries, words[1]);
    // A wrong name or number is a usage mistake, although it shows only after connecting: which
    // snapshots exist depends on the module's serial number.
    if (chosen == nullptr) {
      return Fail(kExitUsage, "No snapshot '" + words[1] + "' of " + ModuleText(current) +
                                  " ('tavroctl snapshots " + words[0] + "' lists them).");
    }
  } else if (entries.empty()) {
    // With no snapshot kept, the undo cannot be done and the status is 1. Further down, having
    // snapshots but none that differs is a success, since the module already holds those settings.
    return Fail(kExitModuleFailure, "No snapshots of " + ModuleText(current) +
                                        ": one is kept before every settings change.");
  } else {
    chosen = SnapshotToUndo(entries, current);
    if (chosen == nullptr) {
      std::printf("Nothing to restore: %s holds what its snapshots hold.\n",
                  TerminalText(ModuleText(current)).c_str());
      return kExitSuccess;
    }
  }
  // Through the same checks as any configuration file: a damaged snapshot writes nothing.
  ConfigReadResult read = ReadSnapshot(*chosen);
  if (!read.ok()) {
    return Fail(kExitModuleFailure, "Snapshot " + chosen->name +
                                        " cannot be written into the module. Nothing was "
                                        "sent.\n\n" +
                                        read.Message());
  }
  const ModuleConfig& snapshot = *read.config;
  // The whole configuration comes back: slots defined since are deleted, the network too.
  WriteChoice choice = DefaultWriteChoice(current, snapshot);
  choice.replace_table = true;
  std::printf("Restoring snapshot %s of %s:\n", chosen->name.c_str(),
              TerminalText(ModuleText(current)).c_str());
  PrintPreview(current, snapshot, choice);
  WritePlan plan = PlanWrite(current, snapshot, choice);
  std::printf("%s\n", PlanSummary(plan).c_str());
  std::fflush(stdout);
  if (plan.lines.empty() || line.Has("--dry-run")) return kExitSuccess;
  return WriteAndReadBack(module, plan, snapshot, choice);
}

}  // namespace

// Stands outside the unnamed namespace, so other source files can call it. It writes to standard
// error to leave standard output to the results. A snapshot that could not be kept is only noted
// here and stops nothing; in WriteAndReadBack the write has already been started.
void TellKeptSnapshot(const SnapshotKeeper::Outcome& kept, const std::string& address) {
  if (kept.kept) {
    std::fprintf(stderr,
                 "The settings as they were are kept as snapshot %s ('tavroctl restore %s' "
                 "brings them back).\n",
                 kept.name.c_str(), address.c_str());
  } else {
    std::fprintf(stderr, "Note: %s.\n", kept.problem.c_str());
  }
}

// The values are positional: name, usage, summary, details, options, function to run. Main parses
// the arguments against the options listed here, so an option the run function asks for must be in
// this list too.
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

// The group names in the --without help also stand in the message of GroupsLeftOut; change them
// together.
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

Subcommand SnapshotsSubcommand() {
  return {"snapshots",
          "snapshots ADDR[:PORT]",
          "list the kept snapshots of the module's settings",
          "Reads the module and lists the snapshots of its settings, newest first: the\n"
          "module's configuration as it was read just before each settings change (the\n"
          "window's forms, \"Load configuration into module\" and \"Undo last settings\n"
          "change\", tavroctl apply and restore), and what changed after it. They are\n"
          "kept per serial number in $XDG_DATA_HOME/tavro/snapshots (by default\n"
          "~/.local/share/tavro/snapshots; on Windows %APPDATA%\\Tavro\\snapshots), the\n"
          "newest 100 of each module. The PIN and the module password are in a snapshot\n"
          "only when a configuration file that holds them was written, and then in a\n"
          "file readable by its owner only.",
          ModuleOptions(),
          RunSnapshots};
}

// There is no --replace-table here because RunRestore switches that on itself.
Subcommand RestoreSubcommand() {
  return {"restore",
          "restore ADDR[:PORT] [SNAPSHOT] [--dry-run]",
          "write a kept snapshot back into the module and read it back",
          "Writes a snapshot back as 'tavroctl apply' writes a file: the same checks,\n"
          "only what differs, then the read-back. SNAPSHOT is a number or a name as\n"
          "'tavroctl snapshots' shows them; without it, the newest snapshot that differs\n"
          "from the module (the last settings change is undone). Slots defined since are\n"
          "deleted. A restore is itself a settings change: the settings it replaces are\n"
          "kept as a new snapshot, so a restore can be undone the same way.",
          ModuleOptions({{"--dry-run", nullptr, "show what would be written and write nothing"}}),
          RunRestore};
}

}  // namespace tavro::ctl
