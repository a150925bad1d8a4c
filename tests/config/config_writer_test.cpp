// A configuration written to a running substitute module over loopback, through the program's
// own core, and read back: confirmed, refused values listed, a lost connection accounted for.

#include "config/config_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/config_from_state.h"
#include "config/config_json.h"
#include "config_samples.h"
#include "fixture/controller_session.h"
#include "fixture/simulated_module.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

// Writes configurations to a simulated module over loopback and checks the outcome, its text and
// what the module reports afterwards. The recorder observes the lines of the session and supplies
// the current configuration, from which a plan against the wanted file is made. The listener
// collects progress under a mutex and wakes the test thread when the outcome arrives. A test has
// to start its module, connect and read everything before it writes, because the plan depends on
// that reading. Two tests step in while lines are still going out, one ending the link and one
// cancelling.
class WaitingListener : public ConfigWriteListener {
 public:
  void OnProgress(size_t sent, size_t total, const std::string& shown) override {
    std::lock_guard<std::mutex> guard(lock_);
    progress.push_back(sent);
    totals.push_back(total);
    shown_lines.push_back(shown);
  }
  void OnReadingBack() override {
    std::lock_guard<std::mutex> guard(lock_);
    reading_back = true;
  }
  void OnDone(const ConfigWriteOutcome& result) override {
    std::lock_guard<std::mutex> guard(lock_);
    outcome = result;
    done = true;
    changed_.notify_all();
  }
  size_t Sent() {
    std::lock_guard<std::mutex> guard(lock_);
    return progress.size();
  }
  // The predicate covers an OnDone that came before the wait began as well as spurious wake-ups.
  // Gives false if the write is not over within 30 seconds.
  bool WaitForDone() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, 30s, [&] { return done; });
  }

  // The tests read these fields without the lock, which holds only because they do so after
  // WaitForDone has seen `done`. While a write is running, use Sent() instead.
  std::vector<size_t> progress;
  std::vector<size_t> totals;
  std::vector<std::string> shown_lines;
  bool reading_back = false;
  bool done = false;
  ConfigWriteOutcome outcome;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

class ConfigWrite : public ControllerSession {
 protected:
  void SetUp() override {
    ControllerSession::SetUp();
    controller.session().AddLineObserver(recorder.get());
  }
  void TearDown() override {
    ControllerSession::TearDown();
    // The session was given a raw pointer, and the recorder is a member of this derived class, so
    // it has to be taken off before the fixture's members are destroyed.
    controller.session().RemoveLineObserver(recorder.get());
  }

  // Connects, asks for everything as the main page and the tick do, and waits for it.
  void ConnectAndRead(const std::string& address) {
    ASSERT_TRUE(Connect(address));
    link.Send("$NX,PAR\r\n");
    link.Send("$NX,CAT,GET\r\n");
    // The counters are asked for last: the recorder counts a table as read only once counter
    // replies follow its rows.
    link.Send("$NX,CAC,GET\r\n");
    ASSERT_TRUE(host.PumpUntil(
        [&] {
          ConfigRecorder::Snapshot s = recorder->Take();
          return s.parameters_read() && s.table_read();
        },
        10000));
  }
  // The configuration as last reported, secrets included, so that a plan made from it can compare
  // the PIN and password too.
  ModuleConfig Current() { return ConfigFromDeviceState(recorder->Take().record, true); }

  // Starts the write and runs the window side until it is over.
  ConfigWriteOutcome Write(const ModuleConfig& file, const WriteChoice& choice,
                           const std::function<void()>& meanwhile = nullptr) {
    // `done` is not reset, so a test can call Write only once; a second wait would return at once
    // with the first outcome.
    WritePlan plan = PlanWrite(Current(), file, choice);
    EXPECT_TRUE(StartConfigWrite(session, recorder, plan, file, choice, listener));
    // Runs on the test thread after the start and before the wait, which lets a test disturb a
    // write that is under way.
    if (meanwhile) meanwhile();
    EXPECT_TRUE(listener->WaitForDone());
    return listener->outcome;
  }

  std::shared_ptr<ConfigRecorder> recorder = std::make_shared<ConfigRecorder>();
  std::shared_ptr<WaitingListener> listener = std::make_shared<WaitingListener>();
};

TEST_F(ConfigWrite, ARichConfigurationIsWrittenAndConfirmed) {
  SimulatedModule module(ModuleOn("127.0.0.157"));
  ASSERT_TRUE(module.listening());
  ASSERT_NO_FATAL_FAILURE(ConnectAndRead("127.0.0.157"));
  ModuleConfig file = RichConfig();
  WriteChoice everything;
  everything.replace_table = true;
  ConfigWriteOutcome outcome = Write(file, everything);

  EXPECT_TRUE(outcome.confirmed()) << outcome.Text();
  EXPECT_EQ(outcome.Text(), "Result: written and confirmed");
  EXPECT_TRUE(listener->reading_back);
  // One progress call is expected per line, and the last one reports the full count.
  ASSERT_EQ(listener->progress.size(), outcome.lines.size());
  EXPECT_EQ(listener->progress.back(), outcome.lines.size());
  EXPECT_GT(outcome.lines.size(), 15u);  // more than one batch
  // The PIN line is shown starred.
  EXPECT_NE(
      std::find(listener->shown_lines.begin(), listener->shown_lines.end(), "$NX,PIN,SET,****"),
      listener->shown_lines.end());
  // The module now holds the file: nothing is left to write.
  EXPECT_TRUE(PlanWrite(Current(), file, everything).lines.empty());
}

// The module answers "#ERR" to a value it cannot hold: the write stops there, says which line,
// and leaves the module as those lines left it (nothing after the refused line reaches it).
TEST_F(ConfigWrite, AWriteStopsAtTheLineTheModuleRefusesAndNamesIt) {
  SimulatedModule module(ModuleOn("127.0.24.10"));
  ASSERT_TRUE(module.listening());
  ASSERT_NO_FATAL_FAILURE(ConnectAndRead("127.0.24.10"));
  const ModuleConfig before = Current();
  // The optional is dereferenced below, so the test must stop here if the module reported no
  // secrets.
  ASSERT_TRUE(before.secrets);
  ModuleConfig file = before;
  file.gsm_gprs.phones[1] = "+74951234567";
  file.gsm_gprs.htcl_host = "htcl two.example";  // the module keeps no blank in a name
  // Picks a value that differs from the present one, 2 if it is 3 and otherwise 3, so the period
  // always adds a line to the plan. With the phone, the host and the password that makes four
  // lines.
  file.gsm_gprs.htcl_period = before.gsm_gprs.htcl_period == 3 ? 2 : 3;
  file.secrets->module_password = "pw2";
  WriteChoice choice;
  choice.network = choice.event_table = false;
  ConfigWriteOutcome outcome = Write(file, choice);

  ASSERT_EQ(outcome.lines.size(), 4u);
  ASSERT_TRUE(outcome.batch.refused);
  // Line numbers start at 1. The refused line also counts as sent, because it did reach the
  // module: one line taken plus one refused gives 2.
  EXPECT_EQ(outcome.batch.refused->number, 2u);
  EXPECT_EQ(outcome.batch.refused->text, "$NX,HTCL,SET,htcl two.example");
  EXPECT_EQ(outcome.batch.sent, 2u);
  EXPECT_FALSE(outcome.batch.complete());
  EXPECT_FALSE(outcome.confirmed());
  EXPECT_FALSE(outcome.read_back);
  EXPECT_EQ(outcome.Text(),
            "Write refused: the module answered line 2 of 4 with #ERR; nothing after it was sent.\n"
            "Written:\n  1. $NX,PHN,2,SET,+74951234567\n"
            "Refused:\n  2. $NX,HTCL,SET,htcl two.example\n"
            "Not written:\n  3. " +
                outcome.lines[2].Shown() + "\n  4. " + outcome.lines[3].Shown());
  EXPECT_EQ(SendLog(), "$NX,PHN,2,SET,+74951234567\r\n$NX,HTCL,SET,htcl two.example\r\n");

  // What the module reports now: the first line taken, nothing after the refused one.
  ConfigRecorder::Snapshot asked = recorder->Take();
  // The snapshot is taken before these requests, so the wait below is satisfied only by readings
  // that complete after it.
  link.Send("$NX,PAR\r\n");
  link.Send("$NX,CAT,GET\r\n");
  link.Send("$NX,CAC,GET\r\n");
  // With false the wait does not ask for a new state report, which these three requests do not
  // include.
  ASSERT_TRUE(recorder->WaitForReadings(asked, false, 10s));
  ModuleConfig reported = Current();
  EXPECT_EQ(reported.gsm_gprs.phones[1], "+74951234567");
  EXPECT_EQ(reported.gsm_gprs.htcl_host, before.gsm_gprs.htcl_host);
  // The password comes after the refused line in the plan, so the old value shows that it was not
  // written.
  EXPECT_EQ(reported.secrets->module_password, before.secrets->module_password);
}

TEST_F(ConfigWrite, ALostConnectionSaysWhichLinesReachedTheSocket) {
  SimulatedModule module(ModuleOn("127.0.0.159"));
  ASSERT_TRUE(module.listening());
  ASSERT_NO_FATAL_FAILURE(ConnectAndRead("127.0.0.159"));
  WriteChoice everything;
  everything.replace_table = true;
  ConfigWriteOutcome outcome = Write(RichConfig(), everything, [&] {
    // A failed ASSERT here leaves only the lambda; Write still goes on to wait for the outcome.
    ASSERT_TRUE(host.PumpUntil([&] { return listener->Sent() >= 3; }, 5000));
    link.End(EndReason::kWatchdog);
  });
  EXPECT_TRUE(outcome.batch.link_lost);
  EXPECT_FALSE(outcome.read_back);
  size_t sent = outcome.batch.sent;
  // More lines may go out between the check for three and the end of the link, so the exact count
  // is taken from the outcome. The upper bound keeps lines[sent] valid below.
  ASSERT_GE(sent, 3u);
  ASSERT_LT(sent, outcome.lines.size());
  std::string text = outcome.Text();
  EXPECT_EQ(
      text.find("The connection to the module was lost: " + std::to_string(sent) + " of " +
                std::to_string(outcome.lines.size()) +
                " lines reached the module's socket.\nWritten:\n  1. " + outcome.lines[0].Shown()),
      0u)
      << text;
  // Indexes start at 0 and printed numbers at 1: with 3 lines sent, lines[3] is the first one not
  // written and is listed as "4.".
  EXPECT_NE(text.find("\nNot written:\n  " + std::to_string(sent + 1) + ". " +
                      outcome.lines[sent].Shown()),
            std::string::npos)
      << text;
}

TEST_F(ConfigWrite, ACancelledWriteIsNotReadBack) {
  SimulatedModule module(ModuleOn("127.0.0.160"));
  ASSERT_TRUE(module.listening());
  ASSERT_NO_FATAL_FAILURE(ConnectAndRead("127.0.0.160"));
  ConfigWriteOutcome outcome = Write(RichConfig(), WriteChoice{}, [&] {
    ASSERT_TRUE(host.PumpUntil([&] { return listener->Sent() >= 2; }, 5000));
    controller.settings_batch().CancelPreparedLines();
  });
  EXPECT_TRUE(outcome.batch.cancelled);
  EXPECT_FALSE(outcome.read_back);
  EXPECT_FALSE(listener->reading_back);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(outcome.Text().rfind("Cancelled: " + std::to_string(outcome.batch.sent) + " of " +
                                     std::to_string(outcome.lines.size()) + " lines were written.",
                                 0),
            0u);
  // Unlike a lost link, cancelling stops the lines but leaves the connection up.
  EXPECT_TRUE(link.IsUp());
}

}  // namespace
}  // namespace tavro::testing
