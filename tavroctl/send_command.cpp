#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "config/snapshot_keeper.h"
#include "config/snapshot_store.h"
#include "link/log_masker.h"
#include "link/module_command_line.h"
#include "link/module_replies.h"
#include "session/module_news.h"
#include "tavroctl/exit_codes.h"
#include "tavroctl/module_connection.h"
#include "tavroctl/subcommand.h"
#include "tavroctl/terminal_text.h"

namespace tavro::ctl {

namespace {

// Keeps the lines the module sends (masked, as the traffic console shows them) from just before
// the line leaves: on loopback the answer can be in before the sending thread hears that its
// send is done.
class Answers : public ModuleNews {
 public:
  // `line` is the whole line to be sent, CR LF included.
  Answers(std::string line, bool keep_status)
      : expected_(std::move(line)), keep_status_(keep_status) {
    MaskCommandLine(expected_);  // observers hear lines as the console shows them
  }

  // Right before the line goes: from now on what the module sends counts as its answer, and
  // the line sent is the one to report (the session's own requests before it may be the same
  // text).
  void Arm() {
    std::lock_guard<std::mutex> guard(lock_);
    armed_ = true;
  }

  void OnLineSent(std::string_view line) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!armed_ || line_sent_ || line != expected_) return;
    sent_ = std::string(line.substr(0, line.find_first_of("\r\n")));
    line_sent_ = true;
  }
  void OnLineReceived(std::string_view line, const DeviceState&) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!armed_) return;
    std::string text(line.substr(0, line.find_first_of("\r\n")));
    // The replies the module sends by itself, about once a second, are no answer to a line.
    if (!keep_status_ && StatusReplyOf(text)) return;
    lines_.push_back(std::move(text));
  }

  std::deque<std::string> Take(std::string* sent) {
    std::lock_guard<std::mutex> guard(lock_);
    if (sent != nullptr) *sent = sent_;
    return std::exchange(lines_, {});
  }
  bool Sent() {
    std::lock_guard<std::mutex> guard(lock_);
    return line_sent_;
  }

 private:
  std::string expected_;
  const bool keep_status_;
  std::mutex lock_;
  bool armed_ = false;
  bool line_sent_ = false;
  std::string sent_;
  std::deque<std::string> lines_;
};

int RunSend(const CommandLine& line) {
  const auto& words = line.positional();
  if (words.size() != 2) return UsageError("send", "needs ADDR and the TEXT of one line");
  std::string error;
  if (!ModuleConnection::CheckAddress(words[0], &error)) return UsageError("send", error);
  // No control character goes out: besides CR, LF and NUL, which would end the line or start
  // another, ESC and the rest have no place in a module command.
  const bool controls = std::any_of(words[1].begin(), words[1].end(), IsControlCharacter);
  if (ComposeModuleLine("", words[1]).empty() || words[1].empty() || controls) {
    return UsageError("send",
                      "the text must be one line of at most " + std::to_string(kModuleLineMax - 2) +
                          " characters, without control characters (CR, LF, ESC, DEL, ...)");
  }
  std::optional<double> wait = ReadSeconds(line.Value("--wait", "3"));
  if (!wait) return UsageError("send", "--wait needs seconds from 0 to 3600");

  ModuleConnection module(line);
  Answers answers(ComposeModuleLine("", words[1]), line.Has("--all"));
  module.session().AddLineObserver(&answers);
  struct Unregister {
    ModuleConnection& module;
    Answers& answers;
    ~Unregister() { module.session().RemoveLineObserver(&answers); }
  } unregister{module, answers};

  // The session's own first requests (table, counters, parameters) are answered before the
  // line goes, so that their replies are not taken for the answer.
  if (!module.Open(words[0]) || !module.WaitForFullReading()) return kExitModuleFailure;
  if (SnapshotKeeper::ChangesSettings(ComposeModuleLine("", words[1]))) {
    // As before apply: what the module holds now is kept first, to be restored with
    // `tavroctl restore`. Never its PIN or password (those stay where the user keeps them).
    SnapshotKeeper keeper(module.session().recorder(), SnapshotStore::ForUser());
    keeper.BeforeSettingsChange(SettingsChange{});
    TellKeptSnapshot(keeper.last(), module.address());
  }
  answers.Arm();
  // The terminal's text goes out as typed, as the main page's command terminal sends it.
  module.session().SendTyped(words[1]);
  if (!module.WaitFor([&] { return answers.Sent(); }, "took the line")) return kExitModuleFailure;
  bool up = module.RunFor(std::chrono::milliseconds(static_cast<long>(*wait * 1000)));
  std::string sent;
  std::deque<std::string> lines = answers.Take(&sent);
  std::fprintf(stderr, "> %s\n", TerminalText(sent).c_str());
  bool refused = false;
  for (const std::string& text : lines) {
    std::printf("%s\n", TerminalText(text).c_str());
    refused = refused || text.starts_with(module_reply::kRefusal);
  }
  std::fflush(stdout);
  if (!up) return kExitModuleFailure;
  return refused ? kExitModuleError : kExitSuccess;
}

}  // namespace

Subcommand SendSubcommand() {
  return {"send",
          "send ADDR[:PORT] TEXT [--wait SECONDS] [--all]",
          "send one line and print what the module answers",
          "Sends TEXT as the main page's command terminal does (CR LF is added) and\n"
          "prints the lines the module sends in the next seconds, the PIN and password\n"
          "values starred as the traffic console shows them. The status lines the module\n"
          "sends by itself (#T, #A, #B, #I, #S) are left out unless --all is given.\n"
          "Exits with 3 when the module answers \"#ERR\". A line that changes settings\n"
          "or the event table keeps a snapshot first, as apply does (tavroctl restore).",
          ModuleOptions({{"--wait", "SECONDS", "how long to listen for the answer (default 3)"},
                         {"--all", nullptr, "print the module's status lines as well"}}),
          RunSend};
}

}  // namespace tavro::ctl
