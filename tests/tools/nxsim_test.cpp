// The substitute module: its model driven directly, and the real nxsim binary (path in the
// environment variable NXSIM) driven over loopback TCP, each test on its own address.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixture/child_process.h"
#include "link/module_replies.h"
#include "nxsim/line_assembler.h"
#include "nxsim/module_model.h"
#include "nxsim/sim_options.h"
#include "platform/endpoint.h"
#include "platform/socket.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// ModuleModel

ModuleModel MakeModel() {
  using namespace std::chrono;
  // A fixed start time and a fixed second argument make two models from here give the same
  // replies, so tests can compare a changed model with a fresh one. The first "#T," line expected
  // below, 17:21:30, comes from this instant.
  return ModuleModel(sys_days{2014y / June / 4} + 17h + 21min + 30s, 7);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives the first match, or an empty string when no line starts with prefix. Callers use the empty
// result as "no such reply", so prefixes carry their trailing comma: "#CAT,2," does not match slot
// 20.
std::string FirstWithPrefix(const std::vector<std::string>& lines, std::string_view prefix) {
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) return line;
  }
  return "";
}

// What the program computes from a raw temperature count.
double Celsius(int raw) {
  // The count becomes volts on a 2.5 V scale of 1023 steps, then a resistance ratio, then degrees.
  // Raw 445 gives about 1.087 V, a ratio near 1 and so about 25 degrees. A larger count means a
  // lower temperature: raw 512 is about 19.2. Both end counts, 0 and 1023, come out as -273, well
  // outside the range the drift test accepts.
  double v = raw / 1023.0 * 2.5;
  double r = v * 3900 / (2.5 - v) / 3000;
  return 3988 / (std::log(r) + 13.38255033557047) - 273;
}

struct SettingCase {
  const char* command;
  const char* reply;
};

// An accepted setting has no reply of its own, so its effect has to be read back from the
// parameter replies. The reply key can differ from the command word: GPRS comes back as "#ANP,"
// and HTCL as "#HOST,". For a phone, the value Z clears the number.
TEST(ModuleModelTest, AcceptedSettingsShowInTheNextParameterReplies) {
  const SettingCase cases[] = {
      {"$NX,IP,SET,192.168.0.50", "#IP,192.168.0.50"},
      {"$NX,MAC,SET,0.4.163.1.2.3", "#MAC,0.4.163.1.2.3"},
      {"$NX,MSK,SET,255.255.0.0", "#MSK,255.255.0.0"},
      {"$NX,GTW,SET,10.0.0.1", "#GTW,10.0.0.1"},
      {"$NX,PIN,SET,4321", "#PIN,4321"},
      {"$NX,PAS,SET,abc", "#PAS,abc"},
      {"$NX,PHN,2,SET,+79007654321", "#PHN,2,+79007654321"},
      {"$NX,PHN,1,SET,Z", "#PHN,1,"},
      {"$NX,GPRS,SET,apn.example.org", "#ANP,apn.example.org"},
      {"$NX,HTCL,SET,host.example.org", "#HOST,host.example.org"},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.command);
    // A new model for each case keeps an earlier setting from making a later one pass.
    ModuleModel model = MakeModel();
    ModuleModel::CommandOutcome outcome = model.HandleCommand(c.command);
    EXPECT_TRUE(outcome.replies.empty());
    EXPECT_FALSE(outcome.close_connection);
    EXPECT_TRUE(Contains(model.ParameterReplies(), c.reply));
  }
}

// Each line has a known command word with one thing wrong in its value, such as a missing octet,
// an octet of 256, a trailing dot, a three-digit PIN, a plus sign inside a number or a phone of 21
// digits. That is why the answer is "#ERR,VALUE" and not "#ERR,UNKNOWN".
TEST(ModuleModelTest, RefusedSettingsKeepTheOldValue) {
  const char* commands[] = {
      "$NX,IP,SET,192.168.0",
      "$NX,IP,SET,192.168.0.256",
      "$NX,MAC,SET,0:4:163:17:34:51",
      "$NX,MSK,SET,255.255.255.0.",
      "$NX,PIN,SET,12a4",
      "$NX,PIN,SET,123",
      "$NX,PHN,1,SET,+7900+1",
      "$NX,PHN,3,SET,123456789012345678901",
      "$NX,GPRS,SET,",
      "$NX,HTCL,SET,a b",
      "$NX,HTCL,PER,SET,5",
      "$NX,INIT,3",
      "$NX,INIT,",
  };
  const std::vector<std::string> defaults = MakeModel().ParameterReplies();
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    ModuleModel model = MakeModel();
    EXPECT_EQ(model.HandleCommand(command).replies, std::vector<std::string>{"#ERR,VALUE"});
    // Comparing the whole list also catches a refused command that changed some other parameter.
    EXPECT_EQ(model.ParameterReplies(), defaults);
  }
}

TEST(ModuleModelTest, ParameterRepliesEndWithThePhonesAndTheAccessPoint) {
  ModuleModel::CommandOutcome outcome = MakeModel().HandleCommand("$NX,PAR");
  // This must stop the test on a wrong count, because the loop below indexes keys, which has
  // twelve entries, by the number of replies.
  ASSERT_EQ(outcome.replies.size(), 12u);
  const char* keys[] = {"#VER,", "#IP,",   "#MAC,",   "#MSK,",   "#GTW,",   "#PAS,",
                        "#PIN,", "#HOST,", "#PHN,1,", "#PHN,2,", "#PHN,3,", "#ANP,"};
  for (std::size_t i = 0; i < outcome.replies.size(); ++i) {
    EXPECT_TRUE(outcome.replies[i].starts_with(keys[i])) << outcome.replies[i];
  }
  // Firmware is read as the four bytes after "#VER,c,".
  EXPECT_EQ(outcome.replies[0].substr(7, 5), "2.10,");
}

TEST(ModuleModelTest, ModeAndPeriodShowInTheStateReply) {
  ModuleModel model = MakeModel();
  // The first field follows INIT, the third is the error code, the fourth tells how far the modem
  // has come, and the last is the HTCL period. The fault test below changes the same fields one by
  // one.
  EXPECT_EQ(FirstWithPrefix(model.StatusReplies(), "#I,"), "#I,1,1,0,2,2,1");

  model.HandleCommand("$NX,INIT,0");
  model.HandleCommand("$NX,HTCL,PER,SET,3");
  EXPECT_EQ(FirstWithPrefix(model.StatusReplies(), "#I,"), "#I,0,0,0,0,0,3");

  // After switching on, the modem is first setting up, then connected.
  model.HandleCommand("$NX,INIT,1");
  EXPECT_EQ(FirstWithPrefix(model.StatusReplies(), "#I,"), "#I,1,0,0,1,0,3");
  // StatusReplies is not a plain read: each call also moves the simulated modem on. The call above
  // still shows 1 in the fourth field; these five results are thrown away, and the seventh call
  // since INIT must show 2.
  for (int i = 0; i < 5; ++i) model.StatusReplies();
  EXPECT_EQ(FirstWithPrefix(model.StatusReplies(), "#I,"), "#I,1,0,0,2,0,3");
}

TEST(ModuleModelTest, ClockRunsAndCanBeSet) {
  ModuleModel model = MakeModel();
  EXPECT_EQ(FirstWithPrefix(model.StatusReplies(), "#T,"), "#T,0 06.04 17:21:30");
  // The time is cut to whole seconds, not rounded: 17:21:30 plus 1.5 s is shown as 17:21:31.
  model.AdvanceClock(1500ms);
  EXPECT_EQ(FirstWithPrefix(model.StatusReplies(), "#T,"), "#T,0 06.04 17:21:31");

  // Unlike the settings above, setting the clock is answered at once, with the new time. The digit
  // after "#T," changes from 0 to 1 once the clock has been set.
  EXPECT_EQ(model.HandleCommand("$NX,CLK,14/12/31,23:59:59+00").replies,
            std::vector<std::string>{"#T,1 12.31 23:59:59"});
  // One second after 23:59:59 on 31 December the day, month and hour all have to roll over
  // together.
  model.AdvanceClock(1000ms);
  EXPECT_EQ(FirstWithPrefix(model.StatusReplies(), "#T,"), "#T,1 01.01 00:00:00");

  // In order: a day that February does not have, hour 24, dashes in place of slashes, and a zone
  // of one digit instead of two.
  for (const char* bad : {"$NX,CLK,14/02/30,10:00:00+00", "$NX,CLK,14/12/31,24:00:00+00",
                          "$NX,CLK,14-12-31,10:00:00+00", "$NX,CLK,14/12/31,10:00:00+0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(model.HandleCommand(bad).replies, std::vector<std::string>{"#ERR,VALUE"});
  }
}

TEST(ModuleModelTest, ReadingsStayPlausibleWhileTheyDrift) {
  ModuleModel model = MakeModel();
  // The captures are the supply voltage count, the counts of sensors 1 and 2, and the third
  // sensor. Captures 2 and 3 are therefore the ones passed to Celsius.
  const std::regex analogue(R"(#A,(\d+),(\d+),(\d+),(\d+))");
  std::vector<std::string> seen;
  for (int round = 0; round < 500; ++round) {
    // The line needs a variable of its own, since the match results refer to its characters and
    // are read further down.
    std::string line = FirstWithPrefix(model.StatusReplies(), "#A,");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, analogue)) << line;
    // Turns the count back into supply volts through the divider factor 10.091. The limits below
    // allow counts 467 to 567; for the temperatures, 20 to 26 degrees allows counts 434 to 502.
    double volts = std::stoi(m[1]) * 2.5 / 1023 * 10.091;
    EXPECT_GT(volts, 11.5);
    EXPECT_LT(volts, 14.0);
    for (int sensor : {2, 3}) {
      EXPECT_GE(Celsius(std::stoi(m[sensor])), 20.0) << line;
      EXPECT_LE(Celsius(std::stoi(m[sensor])), 26.0) << line;
    }
    EXPECT_EQ(m[4], "0");  // no third sensor
    // Collects distinct lines, so that the final check can tell a drifting module from one that
    // repeats a few constant readings for all 500 rounds.
    if (!Contains(seen, line)) seen.push_back(line);
  }
  EXPECT_GT(seen.size(), 10u);  // the values do move
}

struct SlotCase {
  const char* command;
  const char* row;
};

// A definition is answered with its row: SET is dropped and a 1, for switched on, follows the slot
// number. The row is not always an echo of the command: the threshold 25.5 is stored as 25, cut
// and not rounded.
TEST(ModuleModelTest, SlotDefinitionsComeBackAsRows) {
  const SlotCase cases[] = {
      {"$NX,CAT,3,SET,L,1,1,201,5,1,2", "#CAT,3,1,L,1,1,201,5,1,2"},
      {"$NX,CAT,7,SET,T,60,201,0,0,0", "#CAT,7,1,T,60,201,0,0,0"},
      {"$NX,CAT,8,SET,K,2,<,25.5,202,1,1,1", "#CAT,8,1,K,2,<,25,202,1,1,1"},
      {"$NX,CAT,20,SET,K,3,>,-100,201,3,0,0", "#CAT,20,1,K,3,>,-100,201,3,0,0"},
      // A GSM action without a phone is no GSM reaction.
      {"$NX,CAT,9,SET,P,10.0.0.7,15,202,4,1,0", "#CAT,9,1,P,10.0.0.7,15,202,4,0,0"},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.command);
    ModuleModel model = MakeModel();
    EXPECT_EQ(model.HandleCommand(c.command).replies, std::vector<std::string>{c.row});
    // Reading the table as well shows that the slot was really stored, and that the reply to SET
    // was not just built from the command. "#CUDIR" has to come first, as the mark that a table
    // begins.
    std::vector<std::string> table = model.HandleCommand("$NX,CAT,GET").replies;
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.front(), "#CUDIR");
    EXPECT_TRUE(Contains(table, c.row));
  }
}

// Slots run from 1 to 20, so 0 and 21 are both refused. The other lines fail on the content: a
// zero period, a number with an exponent, an unknown comparison, a threshold of 150.5, a bad
// address, an unknown kind, a reaction code of 6 and a definition one field short.
TEST(ModuleModelTest, BadSlotDefinitionsChangeNothing) {
  const char* commands[] = {
      "$NX,CAT,21,SET,T,60,201,0,0,0",
      "$NX,CAT,0,SET,T,60,201,0,0,0",
      "$NX,CAT,4,SET,T,0,201,0,0,0",
      "$NX,CAT,4,SET,T,1e2,201,0,0,0",
      "$NX,CAT,4,SET,K,1,=,30,201,0,0,0",
      "$NX,CAT,4,SET,K,1,>,150.5,201,0,0,0",
      "$NX,CAT,4,SET,P,192.168.0.256,5,201,0,0,0",
      "$NX,CAT,4,SET,X,1",
      "$NX,CAT,4,SET,L,1,1,201,6,0,0",
      "$NX,CAT,4,SET,L,1,1,201,5,1",
  };
  const std::vector<std::string> table = MakeModel().TableReplies();
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    ModuleModel model = MakeModel();
    EXPECT_EQ(model.HandleCommand(command).replies, std::vector<std::string>{"#ERR,VALUE"});
    // A half-accepted definition would add or alter a row, so the table must equal that of an
    // untouched model.
    EXPECT_EQ(model.TableReplies(), table);
  }
}

TEST(ModuleModelTest, DefaultTableCoversEveryKindAndPacksThePingCounter) {
  ModuleModel model = MakeModel();
  std::vector<std::string> table = model.TableReplies();
  for (const char* kind : {",L,", ",T,", ",K,", ",P,"}) {
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [kind](const std::string& row) {
      return row.find(kind) != std::string::npos;
    })) << kind;
  }
  // Slot 5 pings: 12 answered in the high byte, 1 lost in the low byte.
  EXPECT_EQ(model.HandleCommand("$NX,CAC,GET").replies,
            (std::vector<std::string>{"#CAC,0,4,17,0,0,3073", "#CAC,1,0,0,0,0,0",
                                      "#CAC,2,0,0,0,0,0", "#CAC,3,0,0,0,0,0"}));
}

TEST(ModuleModelTest, SlotsSwitchAndDelete) {
  ModuleModel model = MakeModel();
  EXPECT_EQ(model.HandleCommand("$NX,CAT,2,OFF").replies,
            std::vector<std::string>{"#CAT,2,0,T,600,202,2,0,0"});
  // ON is a known action, so the refusal here concerns the slot and is "#ERR,VALUE". An action
  // that does not exist, such as TOGGLE, gets "#ERR,UNKNOWN" instead.
  EXPECT_EQ(model.HandleCommand("$NX,CAT,4,ON").replies, std::vector<std::string>{"#ERR,VALUE"});

  std::vector<std::string> all_on = model.HandleCommand("$NX,CAT,ON").replies;
  EXPECT_EQ(all_on.size(), 4u);
  // The search starts at index 5, the slot number, and finds the comma after it whether the number
  // has one digit or two. In "#CAT,2,1,T" that comma is at 6, so the two characters from 7 are
  // "1,", the state field.
  for (const std::string& row : all_on) EXPECT_EQ(row.substr(row.find(',', 5) + 1, 2), "1,");

  std::vector<std::string> after_delete = model.HandleCommand("$NX,CAT,2,DEL").replies;
  ASSERT_FALSE(after_delete.empty());
  EXPECT_EQ(after_delete.front(), "#CUDIR");
  EXPECT_EQ(FirstWithPrefix(after_delete, "#CAT,2,"), "");
  // Deleting a slot clears its counter too: 17 becomes 0, while the 4 of slot 1 and the 3073 of
  // slot 5 stay in their places.
  EXPECT_TRUE(Contains(after_delete, "#CAC,0,4,0,0,0,3073"));
}

// The faults a check-up looks for, each one alone and nothing else changed.
TEST(ModuleModelTest, FaultsBreakOnlyWhatTheyName) {
  struct FaultCase {
    const char* what;
    const char* prefix;
    std::string line;
  };
  // An empty line means that the reply cannot be compared as a whole, because its other readings
  // drift. Such a case is checked by field position below.
  const std::vector<FaultCase> cases = {
      {"unregistered", "#I,", "#I,1,1,0,1,1,1"},
      {"error:6", "#I,", "#I,1,1,6,2,2,1"},
      {"circuit:2", "#B,", "#B,00,01,101"},
      {"sensor:1", "#A,", ""},
  };
  for (const FaultCase& c : cases) {
    ModuleModel model = MakeModel();
    // Taken from the same model before the fault is set, so the later comparison shows that the
    // fault made the difference and that the line was not already like that.
    const std::string healthy = FirstWithPrefix(model.StatusReplies(), c.prefix);
    EXPECT_TRUE(model.HandleCommand(std::string("$NX,SIM,FAULT,") + c.what).replies.empty())
        << c.what;
    const std::string broken = FirstWithPrefix(model.StatusReplies(), c.prefix);
    // The search starts at index 3, inside the voltage count, and so finds the comma before sensor
    // 1. A sensor at 0 gives ",0,", while a reading such as 470 gives ",47".
    if (c.line.empty()) {
      // "#A," adc "," t1 ...: sensor 1 at raw 0, no sensor.
      EXPECT_EQ(broken.substr(broken.find(',', 3)).substr(0, 3), ",0,") << broken;
      EXPECT_NE(healthy.substr(healthy.find(',', 3)).substr(0, 3), ",0,") << healthy;
    } else {
      EXPECT_EQ(broken, c.line) << c.what;
      EXPECT_NE(healthy, c.line) << c.what;
    }
  }
  ModuleModel model = MakeModel();
  // The names are known but the arguments are not acceptable: error 0 would be no error, there is
  // no fourth circuit, and a sensor needs a number. The last one is no fault name at all.
  for (const char* refused : {"error:0", "circuit:4", "sensor:x", "everything"}) {
    EXPECT_EQ(model.HandleCommand(std::string("$NX,SIM,FAULT,") + refused).replies,
              std::vector<std::string>{"#ERR,VALUE"})
        << refused;
  }
}

TEST(ModuleModelTest, RelaysResetAndDefaults) {
  ModuleModel model = MakeModel();
  EXPECT_EQ(model.HandleCommand("$NX,REL,1,1").replies, std::vector<std::string>{"#B,10,01,111"});
  EXPECT_EQ(model.HandleCommand("$NX,REL,3,1").replies, std::vector<std::string>{"#ERR,VALUE"});

  model.HandleCommand("$NX,GTW,SET,10.0.0.1");
  // A reset and a return to defaults both ask the caller to close the connection, but differ in
  // what they keep. The reset switches the relay off again and keeps the gateway; DEFAULT also
  // restores the parameters and the slot table.
  ModuleModel::CommandOutcome reset = model.HandleCommand("$NX,RST");
  EXPECT_TRUE(reset.close_connection);
  EXPECT_EQ(model.RelayReply(), "#B,00,01,111");
  EXPECT_TRUE(Contains(model.ParameterReplies(), "#GTW,10.0.0.1"));

  model.HandleCommand("$NX,CAT,1,DEL");
  EXPECT_TRUE(model.HandleCommand("$NX,DEFAULT").close_connection);
  EXPECT_EQ(model.ParameterReplies(), MakeModel().ParameterReplies());
  EXPECT_EQ(model.TableReplies(), MakeModel().TableReplies());
}

TEST(ModuleModelTest, UnknownLinesGetAShortRefusal) {
  ModuleModel model = MakeModel();
  // Command words are case-sensitive, so "$nx,PAR" is as unknown as "hello".
  for (const char* line : {"hello", "$NX,FOO", "$nx,PAR", "$NX,CAT,5,TOGGLE"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(model.HandleCommand(line).replies, std::vector<std::string>{"#ERR,UNKNOWN"});
  }
  // An empty line gets no refusal. The line assembler hands one over for a bare CR LF, so without
  // this rule each blank line would produce an error reply.
  EXPECT_TRUE(model.HandleCommand("").replies.empty());
}

TEST(LineAssemblerTest, CutsLinesAcrossReadsAndDropsOverlongOnes) {
  LineAssembler assembler;
  EXPECT_TRUE(assembler.Feed("$NX,P").empty());
  // The CR alone does not end the line. It has to be kept until the next read brings the LF.
  EXPECT_TRUE(assembler.Feed("AR\r").empty());
  EXPECT_EQ(assembler.Feed("\n$NX,RST\n\r\n"),
            (std::vector<std::string>{"$NX,PAR", "$NX,RST", ""}));
  // Once a line has grown too long, the rest of it is dropped as well, up to its own CR LF. So
  // "tail" does not come out as a line, and the command after it is read normally.
  EXPECT_TRUE(assembler.Feed(std::string(5000, 'x')).empty());
  EXPECT_EQ(assembler.Feed("tail\r\n$NX,PAR\r\n"), std::vector<std::string>{"$NX,PAR"});
}

TEST(SimOptionsTest, ReadsOptionsAndRefusesBadOnes) {
  std::string error;
  // A value may follow as the next argument or after an equals sign, and both forms can be mixed
  // in one call.
  std::optional<SimOptions> options = SimOptions::Parse(
      {"--listen", "127.0.0.9", "--port=2500", "--chunk", "3", "--garbage", "--interval", "250"},
      &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->listen_address, "127.0.0.9");
  EXPECT_EQ(options->port, 2500);
  EXPECT_EQ(options->chunk, 3u);
  EXPECT_TRUE(options->garbage);
  EXPECT_EQ(options->interval_ms, 250);
  EXPECT_EQ(options->flood_bytes, 0u);
  options = SimOptions::Parse({"--flood", "10485760", "--flood-after=2.5"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->flood_bytes, 10485760u);
  EXPECT_EQ(options->flood_after_seconds, 2.5);

  // With the equals form, the value is what follows the sign, commas and dollar included. Repeated
  // options add up in the order given, which matters for set-up commands that build on each other.
  options = SimOptions::Parse({"--serial", "CL40-7", "--setup", "$NX,INIT,0", "--setup=$NX,CAT,ON"},
                              &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->serial_number, "CL40-7");
  EXPECT_EQ(options->setup_commands, (std::vector<std::string>{"$NX,INIT,0", "$NX,CAT,ON"}));
  options = SimOptions::Parse({"--ignore", "$NX,CAT,GET", "--ignore=$NX,CAC"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->ignored_prefixes, (std::vector<std::string>{"$NX,CAT,GET", "$NX,CAC"}));

  // The simulator accepts neither a network address nor the wildcard to listen on. Switches such
  // as --silent take no value, the other options must have one, and commands or prefixes must
  // start with "$NX,". A comma in the serial number is refused, since commas separate the fields
  // of the replies.
  const std::vector<std::vector<std::string>> bad = {
      {"--listen", "192.168.0.101"},
      {"--listen", "0.0.0.0"},
      {"--port", "0"},
      {"--chunk", "0"},
      {"--drop-after", "-1"},
      {"--interval"},
      {"--silent=1"},
      {"--frobnicate"},
      {"--flood", "0"},
      {"--flood", "1e6"},
      {"--flood"},
      {"--serial", ""},
      {"--serial", "A,B"},
      {"--setup", "PHN,1,SET,1"},
      {"--ignore", "CAT,GET"},
      {"--ignore"},
  };
  for (const std::vector<std::string>& args : bad) {
    SCOPED_TRACE(args.front());
    // Cleared for each case, so a message left from the one before cannot pass for a new one.
    error.clear();
    EXPECT_FALSE(SimOptions::Parse(args, &error));
    EXPECT_FALSE(error.empty());
  }
}

// ---------------------------------------------------------------------------------------
// The nxsim binary over loopback TCP

// nxsim as a child process whose standard output the test reads.
class NxsimProcess {
 public:
  // Without NXSIM nothing is started and running_ stays false; WaitForOutput then fails at once
  // and Terminate gives -1. The port is the same for all processes, so tests running side by side
  // must use different addresses.
  NxsimProcess(const std::string& address, std::vector<std::string> extra) {
    const char* path = std::getenv("NXSIM");
    if (path == nullptr) return;
    std::vector<std::string> args = {"--listen", address, "--port", "2424"};
    args.insert(args.end(), extra.begin(), extra.end());
    running_ = child_.Start(path, args);
  }

  // Reads the child's output until it holds text, or the time runs out.
  bool WaitForOutput(const std::string& text, Clock::duration timeout = 10s) {
    Clock::time_point deadline = Clock::now() + timeout;
    // The output is kept from the start of the process, so text that was read earlier is found
    // without waiting. Short reads of 50 ms keep the deadline in force, and when a read reports
    // false the output is searched once more, because that read may have brought the text.
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || !running_) return false;
      if (!child_.ReadOutput(output_, 50ms)) return output_.find(text) != std::string::npos;
    }
    return true;
  }

  // A stop request as from the user, then the exit status (or -1 when it does not end in good
  // time).
  int Terminate() { return running_ ? child_.Stop(10s) : -1; }

  const std::string& output() const { return output_; }

 private:
  testing::ChildProcess child_;
  // Set from the result of Start and not cleared when the child ends by itself, so it means "was
  // started" and not "is still alive".
  bool running_ = false;
  std::string output_;
};

// A plain socket client that reads CR LF lines, as the program does.
class Client {
 public:
  ~Client() { Disconnect(); }

  bool Connect(const std::string& address) {
    // Dropping the old connection's leftovers first keeps its unread lines from being taken for
    // answers on the new one.
    Disconnect();
    const std::optional<platform::Endpoint> peer = platform::Endpoint::FromDotted(address, 2424);
    if (!peer) return false;
    for (Clock::time_point deadline = Clock::now() + 10s; Clock::now() < deadline;) {
      // Each attempt gets a new socket, and failed attempts are repeated every 50 ms until ten
      // seconds have passed.
      socket_ = platform::Socket::OpenStream();
      if (socket_.Connect(*peer)) return true;
      Disconnect();
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void Disconnect() {
    // All four fields describe one connection and have to be reset together. A closed_ left at
    // true would make NextLine give up on the new connection at once.
    socket_ = platform::Socket();
    buffer_.clear();
    received_ = 0;
    closed_ = false;
  }

  void Send(const std::string& text) {
    // A partial send counts as a failure. The assertion leaves just this helper, so the test
    // itself runs on with the failure recorded.
    ASSERT_EQ(socket_.Send(text.data(), text.size()), static_cast<long>(text.size()));
  }

  // The next complete line without its CR LF; nothing on time-out or when the peer closed.
  std::optional<std::string> NextLine(Clock::duration timeout = 10s) {
    Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
      // The buffer is searched before closed_ and the deadline are looked at, so lines that
      // arrived before a close are still delivered, even with no time left. An unfinished last
      // line stays in the buffer and is not returned.
      std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      if (closed_ || !Fill(deadline)) return std::nullopt;
    }
  }

  // The first line that satisfies the test; lines before it are passed over.
  std::optional<std::string> WaitFor(const std::function<bool(const std::string&)>& test,
                                     Clock::duration timeout = 10s) {
    Clock::time_point deadline = Clock::now() + timeout;
    // All lines share one deadline: each wait gets what is left of it, so a steady stream of
    // status lines cannot prolong the search indefinitely. Lines passed over are gone for later
    // calls.
    while (std::optional<std::string> line = NextLine(deadline - Clock::now())) {
      if (test(*line)) return line;
    }
    return std::nullopt;
  }

  std::optional<std::string> WaitForPrefix(const std::string& prefix) {
    return WaitFor([&prefix](const std::string& line) { return line.starts_with(prefix); });
  }

  // True once the peer has closed the connection (all its data read), within the time.
  bool WaitForClose(Clock::duration timeout = 10s) {
    Clock::time_point deadline = Clock::now() + timeout;
    while (!closed_) {
      // Data that arrives on the way is added to the buffer, and NextLine can still return it
      // afterwards.
      if (!Fill(deadline)) return false;
    }
    return true;
  }

  // Count of all bytes received on this connection.
  std::size_t received() const { return received_; }

  // Waits the whole time, collecting whatever arrives.
  void Listen(Clock::duration duration) {
    Clock::time_point deadline = Clock::now() + duration;
    while (Clock::now() < deadline && !closed_) Fill(deadline);
  }

  bool closed() const { return closed_; }

 private:
  // Returns true when something happened, either data or the end of the connection, and false when
  // the time ran out or the wait failed. Callers must look at closed_ to tell the first two apart.
  bool Fill(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The remaining time is cut to whole milliseconds, so less than one millisecond already counts
    // as a time-out.
    if (left.count() <= 0) return false;
    const platform::NativeSocket watched = socket_.native();
    bool ready = false;
    if (platform::Socket::WaitForInput(&watched, &ready, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char chunk[4096];
    const long n = socket_.Receive(chunk, sizeof chunk);
    // An orderly end and a read error are treated alike, so a connection reset by the module also
    // counts as closed.
    if (n <= 0) {
      closed_ = true;
      return true;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    // This total does not shrink when lines are taken from the buffer, so tests can measure
    // traffic with it after the lines have been read.
    received_ += static_cast<std::size_t>(n);
    return true;
  }

  platform::Socket socket_;
  std::string buffer_;
  std::size_t received_ = 0;
  bool closed_ = false;
};

bool IsStatusLine(const std::string& line) {
  return StatusReplyOf(line).has_value();
}

// Well-formed replies of the keys that the program reads; an empty answer for other keys.
std::optional<bool> IsWellFormed(const std::string& line) {
  // The expressions are built once, since the flood test calls this for thousands of lines. The
  // whole line has to match. For "#A," each number must lie between 0 and 1023 without leading
  // zeros: the three alternatives cover 0 to 999, 1000 to 1019 and 1020 to 1023.
  static const std::vector<std::pair<std::string, std::regex>> formats = {
      {"#T,", std::regex(R"(#T,\d+ \d\d\.\d\d \d\d:\d\d:\d\d)")},
      {"#A,",
       std::regex(
           R"(#A,(0|[1-9]\d{0,2}|10[01]\d|102[0-3])(,(0|[1-9]\d{0,2}|10[01]\d|102[0-3])){3})")},
      {"#B,", std::regex(R"(#B,[01]{2},[01]{2},[01]{3})")},
      {"#I,", std::regex(R"(#I,\d,\d,\d,[012],[012],[0-4])")},
      {"#S,", std::regex(R"(#S,\d+,\d+,\d+,\d+)")},
      {"#VER,", std::regex(R"(#VER,.,....,[ -~]+)")},
      {"#IP,", std::regex(R"(#IP,\d+\.\d+\.\d+\.\d+)")},
      {"#MAC,", std::regex(R"(#MAC,\d+(\.\d+){5})")},
      {"#MSK,", std::regex(R"(#MSK,\d+\.\d+\.\d+\.\d+)")},
      {"#GTW,", std::regex(R"(#GTW,\d+\.\d+\.\d+\.\d+)")},
      {"#PAS,", std::regex(R"(#PAS,[!-~]*)")},
      {"#PIN,", std::regex(R"(#PIN,\d{4})")},
      {"#HOST,", std::regex(R"(#HOST,[!-~]+)")},
      {"#ANP,", std::regex(R"(#ANP,[!-~]+)")},
      {"#PHN,", std::regex(R"(#PHN,[123],\+?\d*)")},
      {"#CUDIR", std::regex(R"(#CUDIR)")},
      {"#CAT,", std::regex(R"(#CAT,([1-9]|1\d|20),[012],[LTKP],[^,]+(,[^,]+){4,6})")},
      {"#CAC,", std::regex(R"(#CAC,[0-3](,-?\d+){5})")},
  };
  for (const auto& [key, format] : formats) {
    // A known key with a wrong body gives false, a damaged reply, while an unknown key falls
    // through to no answer, which the tests count as junk. The comma in the keys keeps "#A," from
    // claiming "#ANP," lines.
    if (line.starts_with(key)) return std::regex_match(line, format);
  }
  return std::nullopt;
}

class NxsimTest : public ::testing::Test {
 protected:
  void Start(const std::string& address, std::vector<std::string> extra = {}) {
    ASSERT_NE(std::getenv("NXSIM"), nullptr) << "NXSIM must name the nxsim binary";
    address_ = address;
    process_.emplace(address, std::move(extra));
    // Waiting for this line before connecting means that the module is already listening. A fatal
    // failure here ends just this function, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(process_->WaitForOutput("nxsim: listening on " + address + ":2424\n"))
        << process_->output();
    ASSERT_TRUE(client_.Connect(address));
  }

  // Sends the parameter request and returns the replies up to "#ANP,", status lines left out.
  std::vector<std::string> Parameters() {
    client_.Send("$NX,PAR\r\n");
    std::vector<std::string> replies;
    // On a time-out or a close the loop ends with what has come so far, so callers have to check
    // the size or the content. Status lines may come between the replies at any point.
    while (std::optional<std::string> line = client_.NextLine()) {
      if (IsStatusLine(*line)) continue;
      replies.push_back(*line);
      if (line->starts_with("#ANP,")) break;
    }
    return replies;
  }

  void TearDown() override {
    client_.Disconnect();
    // There is no process when Start gave up before creating one. Otherwise every test of this
    // fixture also requires that the module exits with status 0 when asked to stop.
    if (process_) {
      EXPECT_EQ(process_->Terminate(), 0) << "nxsim did not stop cleanly when asked to";
      process_.reset();
    }
  }

  std::string address_;
  std::optional<NxsimProcess> process_;
  Client client_;
};

TEST_F(NxsimTest, SendsEveryStatusReplyInItsFormat) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.40"));
  std::vector<std::string> missing = {"#T,", "#A,", "#B,", "#I,", "#S,"};
  while (!missing.empty()) {
    std::optional<std::string> line = client_.NextLine();
    ASSERT_TRUE(line) << "still missing " << missing.front();
    std::optional<bool> well_formed = IsWellFormed(*line);
    // With no garbage switched on, a line with an unknown key is an error too, so no answer counts
    // as false here.
    ASSERT_TRUE(well_formed.value_or(false)) << *line;
    std::erase_if(missing, [&line](const std::string& key) { return line->starts_with(key); });
  }
}

TEST_F(NxsimTest, ParameterRepliesEndWithPhonesAndAccessPoint) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.41"));
  std::vector<std::string> replies = Parameters();
  // Has to be fatal, because the code below steps back four from the end and reads up to index 11.
  ASSERT_EQ(replies.size(), 12u);
  for (const std::string& reply : replies) EXPECT_TRUE(IsWellFormed(reply).value_or(true)) << reply;
  std::vector<std::string> keys;
  for (const std::string& reply : std::vector(replies.begin(), replies.end() - 4)) {
    keys.push_back(reply.substr(0, reply.find(',') + 1));
  }
  // The first eight replies are compared as a set, in no fixed order; the phones and the access
  // point must be the last four, in this order.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"#GTW,", "#HOST,", "#IP,", "#MAC,", "#MSK,", "#PAS,",
                                            "#PIN,", "#VER,"}));
  EXPECT_TRUE(replies[8].starts_with("#PHN,1,"));
  EXPECT_TRUE(replies[9].starts_with("#PHN,2,"));
  EXPECT_TRUE(replies[10].starts_with("#PHN,3,"));
  EXPECT_TRUE(replies[11].starts_with("#ANP,"));
}

TEST_F(NxsimTest, RelayCommandShowsInTheNextStatesReply) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.42"));
  // The parameter request in the same write marks where the relay command takes effect.
  client_.Send("$NX,PAR\r\n$NX,REL,2,1\r\n");
  ASSERT_TRUE(client_.WaitForPrefix("#ANP,"));
  std::optional<std::string> states = client_.WaitForPrefix("#B,");
  ASSERT_TRUE(states);
  EXPECT_TRUE(states->starts_with("#B,01,")) << *states;

  // Each relay command is answered with a "#B," line of its own, so the two come back in order:
  // "00" when relay 2 goes off, then "10" when relay 1 goes on.
  client_.Send("$NX,PAR\r\n$NX,REL,2,0\r\n$NX,REL,1,1\r\n");
  ASSERT_TRUE(client_.WaitForPrefix("#ANP,"));
  ASSERT_TRUE((states = client_.WaitForPrefix("#B,")));
  EXPECT_TRUE(states->starts_with("#B,00,")) << *states;
  ASSERT_TRUE((states = client_.WaitForPrefix("#B,")));
  EXPECT_TRUE(states->starts_with("#B,10,")) << *states;
}

TEST_F(NxsimTest, SettingsLinesShowInTheNextParameterReplies) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.43"));
  client_.Send("$NX,GTW,SET,192.168.0.254\r\n");
  client_.Send("$NX,PHN,1,SET,Z\r\n");
  client_.Send("$NX,PHN,2,SET,+79007654321\r\n");
  client_.Send("$NX,GPRS,SET,apn.example.org\r\n");
  // The settings have no reply to wait for. The parameter request follows them on the same
  // connection and is handled after them, so its replies already show the new values.
  std::vector<std::string> replies = Parameters();
  EXPECT_TRUE(Contains(replies, "#GTW,192.168.0.254"));
  EXPECT_TRUE(Contains(replies, "#PHN,1,"));
  EXPECT_TRUE(Contains(replies, "#PHN,2,+79007654321"));
  EXPECT_TRUE(Contains(replies, "#ANP,apn.example.org"));

  // The module keeps its settings from one connection to the next.
  ASSERT_TRUE(client_.Connect(address_));
  EXPECT_TRUE(Contains(Parameters(), "#GTW,192.168.0.254"));
}

TEST_F(NxsimTest, TableRequestAndNewSlot) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.44"));
  client_.Send("$NX,CAT,GET\r\n");
  std::optional<std::string> first =
      client_.WaitFor([](const std::string& l) { return !IsStatusLine(l); });
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "#CUDIR");
  std::optional<std::string> row =
      client_.WaitFor([](const std::string& l) { return !IsStatusLine(l); });
  ASSERT_TRUE(row);
  EXPECT_TRUE(IsWellFormed(*row).value_or(false) && row->starts_with("#CAT,")) << *row;

  client_.Send("$NX,CAT,9,SET,T,30,202,1,0,0\r\n$NX,CAT,GET\r\n");
  // The new definition is first answered with its own row. Waiting for "#CUDIR" passes over that
  // row, so the match below has to come from the table.
  ASSERT_TRUE(client_.WaitForPrefix("#CUDIR"));
  EXPECT_TRUE(client_.WaitFor([](const std::string& l) { return l == "#CAT,9,1,T,30,202,1,0,0"; }));
}

TEST_F(NxsimTest, SerialAndSetUpGiveTheModuleAnIdentityAndStateOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(
      Start("127.0.0.150", {"--serial", "CL40-555", "--setup", "$NX,PHN,3,SET,+7123", "--setup",
                            "$NX,CAT,9,SET,T,60,201,1,0,0", "--setup", "$NX,CAT,9,OFF"}));
  std::vector<std::string> replies = Parameters();
  EXPECT_NE(std::find(replies.begin(), replies.end(), "#VER,1,2.10,CL40-555"), replies.end());
  EXPECT_NE(std::find(replies.begin(), replies.end(), "#PHN,3,+7123"), replies.end());
  client_.Send("$NX,CAT,GET\r\n");
  // A time-out gives an empty optional, which is not equal to the text, so a missing row fails
  // here too. The 0 after the slot number shows that the set-up commands ran in order, the
  // definition first and then OFF.
  EXPECT_EQ(client_.WaitForPrefix("#CAT,9,"), "#CAT,9,0,T,60,201,1,0,0");
  // The serial number is the device's own: the defaults keep it.
  client_.Send("$NX,DEFAULT\r\n");
  ASSERT_TRUE(client_.WaitForClose());
  ASSERT_TRUE(client_.Connect(address_));
  replies = Parameters();
  EXPECT_NE(std::find(replies.begin(), replies.end(), "#VER,1,2.10,CL40-555"), replies.end());
  // The whole line is compared, so the phone must be empty: DEFAULT removes what a set-up command
  // had stored, and the set-up is not run again.
  EXPECT_NE(std::find(replies.begin(), replies.end(), "#PHN,3,"), replies.end());
}

TEST(NxsimSetUp, ACommandTheModuleRefusesStopsItBeforeItListens) {
  ASSERT_NE(std::getenv("NXSIM"), nullptr) << "NXSIM must name the nxsim binary";
  // Not a test of the fixture, because that one expects a listening module and exit status 0. The
  // period of 0 is what makes the module refuse the command.
  NxsimProcess process("127.0.0.151", {"--setup", "$NX,CAT,4,SET,T,0,201,1,0,0"});
  EXPECT_FALSE(process.WaitForOutput("listening", 2s));
  EXPECT_EQ(process.Terminate(), 1);
}

TEST_F(NxsimTest, ResetClosesTheConnectionAndTheNextIsServed) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.45"));
  // A status line proves that the connection is being served before the reset is sent.
  ASSERT_TRUE(client_.WaitForPrefix("#T,"));
  client_.Send("$NX,RST\r\n");
  EXPECT_TRUE(client_.WaitForClose());

  ASSERT_TRUE(client_.Connect(address_));
  EXPECT_TRUE(client_.WaitForPrefix("#T,"));
}

TEST_F(NxsimTest, DropAfterClosesEachConnection) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.46", {"--drop-after", "1"}));
  EXPECT_TRUE(client_.WaitForClose());
  ASSERT_TRUE(client_.Connect(address_));
  EXPECT_TRUE(client_.WaitForPrefix("#T,"));
  EXPECT_TRUE(client_.WaitForClose());
}

TEST_F(NxsimTest, SilentSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.47", {"--silent", "--interval", "100"}));
  client_.Send("$NX,PAR\r\n$NX,CAT,GET\r\n");
  // At an interval of 100 ms, about fifteen status rounds would fall into this time. The
  // connection must also stay open, since a closed one would receive nothing either.
  client_.Listen(1500ms);
  EXPECT_EQ(client_.received(), 0u);
  EXPECT_FALSE(client_.closed());
}

TEST_F(NxsimTest, GarbageAndChunksLeaveTheRealRepliesWhole) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.48", {"--garbage", "--chunk", "7", "--interval", "100"}));
  client_.Send("$NX,PAR\r\n$NX,CAT,GET\r\n");
  int junk = 0;
  int rounds = 0;
  bool parameters_done = false;
  // The deadline covers the whole loop, as NextLine limits just a single wait and a steady flow of
  // junk would never let it run out. Five "#S," lines stand for five status rounds.
  for (Clock::time_point deadline = Clock::now() + 30s; rounds < 5 || !parameters_done;) {
    ASSERT_LT(Clock::now(), deadline) << "rounds " << rounds << ", parameters " << parameters_done;
    std::optional<std::string> line = client_.NextLine();
    ASSERT_TRUE(line) << "rounds " << rounds << ", parameters " << parameters_done;
    std::optional<bool> well_formed = IsWellFormed(*line);
    if (!well_formed) {
      ++junk;
      continue;
    }
    EXPECT_TRUE(*well_formed) << *line;
    if (line->starts_with("#S,")) ++rounds;
    if (line->starts_with("#ANP,")) parameters_done = true;
  }
  EXPECT_GT(junk, 0);
}

TEST_F(NxsimTest, FloodSendsJunkAsFastAsItIsReadAndKeepsTheRepliesWhole) {
  constexpr std::size_t kFlood = 3'000'000;
  ASSERT_NO_FATAL_FAILURE(
      Start("127.0.0.133", {"--flood", std::to_string(kFlood), "--flood-after", "0.5"}));
  // Before the flood, only the module's own lines.
  client_.Listen(300ms);
  // Listens for 300 ms of the half second before the flood, where just a few status lines can have
  // arrived.
  EXPECT_LT(client_.received(), 2000u);
  client_.Send("$NX,PAR\r\n");
  int junk = 0;
  bool parameters_done = false;
  for (Clock::time_point deadline = Clock::now() + 20s;
       client_.received() < kFlood || !parameters_done;) {
    ASSERT_LT(Clock::now(), deadline) << client_.received();
    std::optional<std::string> line = client_.NextLine();
    ASSERT_TRUE(line);
    std::optional<bool> well_formed = IsWellFormed(*line);
    if (!well_formed) {
      ++junk;
      continue;
    }
    EXPECT_TRUE(*well_formed) << *line;
    if (line->starts_with("#ANP,")) parameters_done = true;
  }
  EXPECT_GT(junk, 10000);
  EXPECT_TRUE(process_->WaitForOutput("nxsim: flood starts\n"));
  ASSERT_TRUE(process_->WaitForOutput("nxsim: flood of "));
  std::string output = process_->output();
  // 16 is the length of the searched text, so at points to the first digit of the byte count, and
  // the conversion stops at the first character that is not a digit.
  std::size_t at = output.find("nxsim: flood of ") + 16;
  EXPECT_GE(std::stoull(output.substr(at)), kFlood);
  EXPECT_LT(std::stoull(output.substr(at)), kFlood + 2400);  // whole lines: at most one more
  // The status rounds go on after the flood.
  EXPECT_TRUE(client_.WaitForPrefix("#T,"));
}

// The module answers in order: once the parameters asked after the table request are in, an
// answer to it would have come before them.
TEST_F(NxsimTest, IgnoreLeavesThoseCommandsUnactedAndUnanswered) {
  ASSERT_NO_FATAL_FAILURE(
      Start("127.0.27.2", {"--ignore", "$NX,CAT,GET", "--ignore", "$NX,REL,2"}));
  client_.Send("$NX,CAT,GET\r\n$NX,REL,2,1\r\n");
  std::vector<std::string> replies = Parameters();
  // Without this check, a module that answered nothing at all would pass the two checks that
  // follow.
  EXPECT_FALSE(FirstWithPrefix(replies, "#ANP,").empty()) << "the parameters are answered";
  EXPECT_TRUE(FirstWithPrefix(replies, "#CUDIR").empty()) << "the table request was answered";
  EXPECT_TRUE(FirstWithPrefix(replies, "#CAT,").empty());
  // Relay 2 was never switched on; relay 1 still is, and the counters still come.
  client_.Send("$NX,REL,1,1\r\n$NX,CAC,GET\r\n");
  std::optional<std::string> relays =
      client_.WaitFor([](const std::string& l) { return l.starts_with("#B,1"); });
  ASSERT_TRUE(relays);
  EXPECT_TRUE(relays->starts_with("#B,10,")) << *relays;
  EXPECT_TRUE(client_.WaitForPrefix("#CAC,"));
}

TEST_F(NxsimTest, VerboseShowsTrafficWithSecretsMasked) {
  ASSERT_NO_FATAL_FAILURE(Start("127.0.0.49", {"--verbose"}));
  client_.Send("$NX,PIN,SET,4321\r\n");
  std::vector<std::string> replies = Parameters();
  // The masking concerns the printed traffic: the client still has to receive the real PIN.
  EXPECT_TRUE(Contains(replies, "#PIN,4321"));
  // The access point is the last parameter reply, so once it is in the output, the lines searched
  // for below have been printed before it.
  ASSERT_TRUE(process_->WaitForOutput(">> #ANP,"));
  EXPECT_NE(process_->output().find("<< $NX,PIN,SET,****\n"), std::string::npos);
  EXPECT_NE(process_->output().find("<< $NX,PAR\n"), std::string::npos);
  EXPECT_NE(process_->output().find(">> #PIN,****\n"), std::string::npos);
  // Looks through everything read so far, so the PIN must not slip out in any other line either.
  EXPECT_EQ(process_->output().find("4321"), std::string::npos);
}

}  // namespace
}  // namespace tavro
