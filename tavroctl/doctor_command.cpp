/*
 * Watches a module for a set time, prints what a check-up finds and can write a support archive.
 * Two observers, the check-up and a history recorder, are attached to the session before it
 * connects and gather what the later steps use. The counters are asked for at the start and at the
 * end of the watch, so that the check-up can see whether they moved. The findings then decide the
 * exit status.
 */
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "checkup/module_checkup.h"
#include "checkup/support_bundle.h"
#include "config/config_from_state.h"
#include "history/history_recorder.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {

namespace {

constexpr int kDefaultSeconds = 20;
// The limit and the default above are also written out in the error message and the help texts
// below; change them together.
constexpr int kMostSeconds = 3600;
// The module sends its 20 counters in four replies.
constexpr uint64_t kCounterReplies = 4;

// Asks for the event counters and waits a little for all four replies: a module that does not
// answer still gets its check-up, only without the counters.
bool ReadCounters(ModuleConnection& module, const ModuleCheckup& checkup) {
  // Replies are counted from those already seen, because this runs twice: if 4 came in the first
  // round, the second waits until there are 8.
  const uint64_t before = checkup.counter_replies();
  module.session().session().RequestCounters();
  module.WaitFor([&] { return checkup.counter_replies() >= before + kCounterReplies; },
                 "the event counters", std::chrono::seconds(3));
  // Only a lost connection counts as a failure; after a time-out the session is still up and the
  // result is true.
  return module.session().IsUp();
}

// A stream that has failed stays failed, so the later steps are skipped and the one test at the
// end covers opening, writing and closing. The file is closed by hand because that flushes the
// buffer: a full disk may show only then, and the destructor would not tell.
bool WriteBundle(const std::string& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) *error = "cannot write " + path;
  return static_cast<bool>(out);
}

int RunDoctor(const CommandLine& line) {
  if (line.positional().size() != 1) return UsageError("doctor", "needs one module address");
  std::string error;
  const std::string& address = line.positional()[0];
  if (!ModuleConnection::CheckAddress(address, &error)) return UsageError("doctor", error);
  int seconds = kDefaultSeconds;
  if (line.Has("--seconds")) {
    const std::string text = line.Value("--seconds");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number, so "20s" and "1.5" are refused. A number too large for long
    // comes back as LONG_MAX and fails the upper limit. Empty text needs its own test, as `end`
    // then already points at the terminator.
    if (text.empty() || *end != '\0' || value < 1 || value > kMostSeconds) {
      return UsageError("doctor", "--seconds needs a whole number from 1 to 3600");
    }
    seconds = static_cast<int>(value);
  }

  // Declared before the connection, so that they outlive its session.
  ModuleCheckup checkup;
  HistoryRecorder history;
  ModuleConnection module(line);
  module.session().AddLineObserver(&checkup);
  module.session().AddLineObserver(&history);
  // Takes the observers off on every way out of the function. It is declared after the connection
  // and the observers, so it is destroyed before them, while all it refers to still exists.
  struct Detach {
    ModuleConnection& module;
    ModuleNews* observers[2];
    ~Detach() {
      for (ModuleNews* observer : observers) module.session().RemoveLineObserver(observer);
    }
  } detach{module, {&checkup, &history}};

  std::fprintf(stderr, "tavroctl: watching %s for %d s…\n", address.c_str(), seconds);
  // The steps run from left to right and stop at the first that fails. Whichever it is, the status
  // is 4, since 1 would read as a finding.
  if (!module.Open(address) || !module.WaitForFullReading() || !ReadCounters(module, checkup) ||
      !module.RunFor(std::chrono::seconds(seconds)) || !ReadCounters(module, checkup)) {
    return Fail(kExitNotChecked, "the module could not be watched long enough: no check-up.");
  }
  // Built without the secrets, because it goes into the support archive as well as the report.
  const ModuleConfig config = ConfigFromDeviceState(
      module.session().Recorded().record, false, ConfigTimeText(std::chrono::system_clock::now()));
  const std::string report = checkup.Report(config);
  std::fputs(report.c_str(), stdout);
  const bool found = !checkup.Findings(config).empty();

  if (line.Has("--bundle")) {
    std::string serial;
    SampleStore store;
    history.CopyShown(&serial, &store);
    // `parts` holds a pointer to the store, so the store must live until SupportBundle has
    // returned.
    const SupportBundleParts parts{report, config, checkup.TrafficLines(), &store};
    const auto now = std::chrono::system_clock::now();
    const std::string bytes = SupportBundle(
        parts, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    // The report is already printed by now, but a bundle that fails still gives 4, even if there
    // were findings.
    if (!WriteBundle(line.Value("--bundle"), bytes, &error)) {
      return Fail(kExitNotChecked, "the bundle was not written: " + error);
    }
    std::fprintf(stderr, "tavroctl: bundle written to %s\n", line.Value("--bundle").c_str());
  }
  return found ? kExitFindings : kExitSuccess;
}

}  // namespace

Subcommand DoctorSubcommand() {
  return {
      "doctor",
      "doctor ADDR[:PORT] [--seconds N] [--bundle FILE]",
      "watch the module for a while and tell what looks wrong",
      "Connects, reads the settings and the event table, watches the module's reports\n"
      "for N seconds (20 unless given) and tells, each with what to do: GSM or GPRS\n"
      "not registered, the module's clock more than 30 s off this computer's, a\n"
      "temperature sensor an event reaction watches but that is missing, a broken\n"
      "circuit, an error code, two event reactions that drive the same output\n"
      "opposite ways on conditions that hold together, and a timer reaction whose\n"
      "counter did not move. Exit status 0: nothing found; 1: something found;\n"
      "4: the module could not be watched (or the bundle not written).\n"
      "--bundle FILE writes a tar archive for support: the report, the configuration\n"
      "without the PIN and password, the last traffic (secrets masked, each line in\n"
      "words) and the readings of the check as CSV.",
      ModuleOptions({{"--seconds", "N", "watch the module this long (default 20, at most 3600)"},
                     {"--bundle", "FILE", "also write a support archive (tar) to FILE"}}),
      RunDoctor};
}

}  // namespace tavro::ctl
