// The tavroctl program itself, started as a child process against nxsim on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "fixture/child_process.h"
#include "fixture/nxsim_child.h"
#include "fixture/whole_file.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Outcome = ChildProcess::Finished;

// Counts the places where `part` begins in `text`. The search goes on one character after each
// hit, so overlapping matches count too: "aa" is found twice in "aaa". An empty `part` matches at
// each position and gives the text's length plus one.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Gives each test a folder of its own and runs the program that the TAVROCTL environment variable
// names. A test starts its own nxsim children as local variables, so they last until the test body
// ends, and each call of Tavro() is a separate process: what one command leaves for the next is
// either in the module or in a file under `folder`.
class Tavroctl : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A folder of this run's own (the steady clock's count): runs side by side do not share it.
    const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
    // The name of a parameterised test holds a slash ("ExitsWithItsStatusAndSaysWhy/help"), which
    // makes this path two folders deep. That is why create_directories is used below:
    // create_directory would fail on the absent parent.
    folder = fs::temp_directory_path() / ("tavroctl_" + std::to_string(run) + "_" + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs tavroctl with `args` to its end.
  Outcome Tavro(const std::vector<std::string>& args) {
    const char* path = std::getenv("TAVROCTL");
    // Stops a null path before it is used as a program name. GoogleTest turns the exception into a
    // failure of this one test, and TearDown still runs.
    if (path == nullptr) throw std::runtime_error("TAVROCTL is not set");
    return ChildProcess::Run(path, args);
  }

  // Takes the address with or without a port. Parsing is told not to throw: output that is not
  // JSON comes back as a discarded value, for which is_object() is false. A caller that indexes
  // the result should assert is_object() first, because indexing a discarded value by key throws.
  Json StatusJson(const std::string& address) {
    Outcome run = Tavro({"status", address, "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    return Json::parse(run.out, nullptr, false);
  }

  fs::path folder;
};

TEST_F(Tavroctl, StatusPrintsEveryReadingAsTextAndJsonWithTheSecretsMasked) {
  // The PIN is set to a known value so that the searches for "4321" below look for something the
  // module really holds; without it they could pass on a module that has no such PIN.
  NxsimChild module("127.0.0.234", {"--serial", "CTL-234", "--setup", "$NX,REL,1,1", "--setup",
                                    "$NX,PHN,2,SET,+71112223344", "--setup", "$NX,PIN,SET,4321"});
  ASSERT_TRUE(module.Ready());
  Outcome text = Tavro({"status", "127.0.0.234"});
  ASSERT_EQ(text.code, 0) << text.err;
  // Each expected text carries its label, its padding and the line's end, so a change in column
  // width or anything added after the value fails here as well.
  for (const char* expected : {"Serial number:      CTL-234\n", "Relays:             1 on  2 off\n",
                               "Phone 2:            +71112223344\n", "Firmware:           2.10\n",
                               "SIM PIN:            ****\n", "Module password:    ****\n",
                               "HTCL period:        5 min\n"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }
  EXPECT_EQ(text.out.find("4321"), std::string::npos) << "the PIN was printed";
  EXPECT_EQ(text.out.find("nx1234"), std::string::npos) << "the password was printed";

  Json json = StatusJson("127.0.0.234:2424");
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json["serial_number"], "CTL-234");
  EXPECT_EQ(json["relays"], Json::parse("[true, false]"));
  // JSON lists count from 0 where the module and the text count from 1: phone 2, set above, is
  // phones[1], and relay 1 is relays[0].
  EXPECT_EQ(json["phones"][1], "+71112223344");
  EXPECT_EQ(json["sim_pin"], "****");
  EXPECT_EQ(json["module_password"], "****");
  // The list keeps its three places even when a sensor is absent: the missing one is held as null,
  // as the test without an event table shows.
  EXPECT_EQ(json["temperatures"].size(), 3u);
  for (const char* key : {"time", "analogue_voltage", "inputs", "circuits", "error_code", "gsm",
                          "gprs", "counters", "network", "apn", "htcl"}) {
    EXPECT_TRUE(json.contains(key)) << key;
  }
  EXPECT_EQ(json["network"]["net_mask"], "255.255.255.0");
  // Searches the whole document as text, so the PIN is caught under any key and not just under
  // sim_pin.
  EXPECT_EQ(json.dump().find("4321"), std::string::npos);
}

// Words and standard forms instead of the module's codes, in the text and in JSON alike; the
// counters named as the main page names them.
TEST_F(Tavroctl, StatusShowsWordsInsteadOfCodes) {
  NxsimChild module("127.0.30.12", {"--setup", "$NX,REL,2,1"});
  ASSERT_TRUE(module.Ready());
  Outcome text = Tavro({"status", "127.0.30.12"});
  ASSERT_EQ(text.code, 0) << text.err;
  // The patterns spell out the newline at both ends to hold a whole line; the first also allows
  // the start of the output, since it may have no line before it. GSM and GPRS accept several
  // states because the simulated module may still be connecting when it is read.
  for (const char* expected :
       {"(^|\n)Module time:        \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n",
        "\nRelays:             1 off  2 on\n", "\nInputs:             1 off  2 on\n",
        "\nCircuits:           1 intact  2 intact  3 intact\n",
        "\nGSM:                enabled, (setting up|connected)\n",
        "\nGPRS:               (enabled|disabled), (off|setting up|connected)\n",
        "\nDTMF received:      3\n", "\nGPRS connections:   12\n",
        "\nMAC address:        00:04:A3:11:22:33\n"}) {
    EXPECT_TRUE(std::regex_search(text.out, std::regex(expected))) << expected << "\n" << text.out;
  }
  // These are the raw forms that must have been replaced. "0.4.163", for one, is how the MAC
  // address begins in decimal: 0, 4 and 163 are 00, 04 and A3 in hexadecimal.
  for (const char* code : {"status 2", "Calls received", "HTCL connections", "0.4.163"}) {
    EXPECT_EQ(text.out.find(code), std::string::npos) << code << "\n" << text.out;
  }

  Json json = StatusJson("127.0.30.12");
  ASSERT_TRUE(json.is_object());
  // regex_match needs the entire string to fit, unlike the regex_search used on the text, so a
  // trailing zone or fraction of a second would fail.
  EXPECT_TRUE(std::regex_match(json["time"].get<std::string>(),
                               std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
      << json["time"];
  EXPECT_EQ(json["relays"], Json::parse("[false, true]"));
  EXPECT_EQ(json["inputs"], Json::parse("[false, true]"));
  EXPECT_EQ(json["circuits"], Json::parse(R"(["intact", "intact", "intact"])"));
  EXPECT_EQ(json["gsm"]["enabled"], true);
  EXPECT_TRUE(json["gsm"]["state"] == "setting up" || json["gsm"]["state"] == "connected")
      << json["gsm"];
  EXPECT_TRUE(json["gprs"]["state"].is_string()) << json["gprs"];
  EXPECT_EQ(json["counters"], Json::parse(R"({"dtmf_received": 3, "gprs_connections": 12,
                                               "sms_received": 5, "sms_sent": 2})"));
  EXPECT_EQ(json["network"]["mac_address"], "00:04:A3:11:22:33");
}

// A module that never answers the event table request: status shows neither the table nor its
// counters and reports all the same, before a time-out well under the 10 s default would fire;
// save needs the table and still fails.
TEST_F(Tavroctl, StatusNeedsNoEventTableButSaveDoes) {
  NxsimChild module("127.0.27.3", {"--ignore", "$NX,CAT,GET"});
  ASSERT_TRUE(module.Ready());
  Outcome text = Tavro({"status", "127.0.27.3", "--timeout", "5"});
  ASSERT_EQ(text.code, 0) << text.err;
  // Without this check the test would also pass if status had stopped asking for the table, and
  // then the unanswered request would not be exercised at all.
  EXPECT_TRUE(module.HasReceived("$NX,CAT,GET")) << "the table was asked for all the same";
  for (const char* expected :
       {"Module time:", "Analogue voltage:", "Relays:             1 off  2 off\n",
        "SMS received:       5\n", "GPRS connections:   12\n", "Serial number:      CL40-100482\n",
        "Firmware:           2.10\n", "IP address:         192.168.0.101\n",
        "Phone 1:            +79001234567\n", "APN:                internet.example.net\n",
        "HTCL period:        5 min\n", "Module password:    ****\n"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }
  // nxsim has no third sensor.
  EXPECT_TRUE(std::regex_search(text.out, std::regex("\nTemperatures: +-?\\d+\\.\\d\\d  "
                                                     "-?\\d+\\.\\d\\d  n/a °C\n")))
      << text.out;

  Outcome json_run = Tavro({"status", "127.0.27.3", "--json", "--timeout", "5"});
  ASSERT_EQ(json_run.code, 0) << json_run.err;
  Json json = Json::parse(json_run.out, nullptr, false);
  ASSERT_TRUE(json.is_object()) << json_run.out;
  EXPECT_TRUE(json["temperatures"][0].is_number()) << json["temperatures"];
  // An absent sensor is "n/a" in the text and null in JSON, so a program reading the JSON cannot
  // mistake it for a temperature of 0.
  EXPECT_TRUE(json["temperatures"][2].is_null()) << json["temperatures"];
  EXPECT_EQ(json["serial_number"], "CL40-100482");
  EXPECT_EQ(json["apn"], "internet.example.net");

  // The short time-out only keeps the test quick, as the table never comes. The failure is exit 1
  // (the module did not deliver) rather than 2 (the caller's mistake), and no partial file may be
  // left behind, since a later apply could take it for a full configuration.
  Outcome save = Tavro({"save", "127.0.27.3", (folder / "saved.json").string(), "--timeout", "2"});
  EXPECT_EQ(save.code, 1) << save.out << save.err;
  EXPECT_NE(save.err.find("did not send a full reading"), std::string::npos) << save.err;
  EXPECT_FALSE(fs::exists(folder / "saved.json"));
}

// The two modules start out different in each group compared at the end: APN and phone 3, IP
// address, slots 4 and 7, and the PIN. A group that apply skipped would therefore show up as a
// difference instead of matching by chance.
TEST_F(Tavroctl, SaveThenApplyMakesASecondModuleReportTheSavedConfiguration) {
  NxsimChild source("127.0.0.235",
                    {"--serial", "SRC-1", "--setup", "$NX,GPRS,SET,apn.source.example", "--setup",
                     "$NX,PHN,3,SET,+70001112233", "--setup", "$NX,CAT,4,SET,T,60,201,1,0,0",
                     "--setup", "$NX,PIN,SET,2468"});
  NxsimChild target("127.0.0.236",
                    {"--serial", "DST-2", "--setup", "$NX,GPRS,SET,apn.target.example", "--setup",
                     "$NX,CAT,7,SET,T,120,202,1,0,0", "--setup", "$NX,IP,SET,10.0.0.7"});
  ASSERT_TRUE(source.Ready() && target.Ready());
  std::string saved = (folder / "source.json").string();
  Outcome save = Tavro({"save", "127.0.0.235", saved, "--with-secrets"});
  ASSERT_EQ(save.code, 0) << save.err;
  EXPECT_NE(save.out.find("serial SRC-1"), std::string::npos) << save.out;
  Json file = Json::parse(ReadWholeFile(saved));
  EXPECT_EQ(file["gsm_gprs"]["apn"], "apn.source.example");

  // Both options are needed for an exact copy. The first deletes slots that the file leaves free,
  // such as the target's slot 7; the second lets the network group of a module with another serial
  // number be written.
  Outcome apply = Tavro({"apply", "127.0.0.236", saved, "--replace-table", "--include-network"});
  ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
  EXPECT_NE(apply.out.find("Result: written and confirmed"), std::string::npos) << apply.out;
  // Progress goes to standard error and the result to standard output, so a script can read the
  // outcome alone. Progress names the lines being sent, which is why the PIN is searched for
  // there.
  EXPECT_NE(apply.err.find("line 1 of "), std::string::npos) << apply.err;
  EXPECT_EQ(apply.err.find("2468"), std::string::npos) << "the PIN reached the terminal";
  EXPECT_TRUE(target.HasReceived("$NX,GPRS,SET,apn.source.example"));
  EXPECT_TRUE(target.HasReceived("$NX,CAT,7,DEL")) << "the file's free slot 7 was kept";

  // The target now reports what was saved from the source, group by group.
  std::string again = (folder / "target.json").string();
  ASSERT_EQ(Tavro({"save", "127.0.0.236", again, "--with-secrets"}).code, 0);
  Json reported = Json::parse(ReadWholeFile(again));
  for (const char* group : {"gsm_gprs", "network", "event_table", "secrets"}) {
    EXPECT_EQ(reported[group], file[group]) << group;
  }
  // The module group says which device a file came from. It is not written by apply, so the target
  // keeps its own serial number.
  EXPECT_EQ(reported["module"]["serial_number"], "DST-2");
}

TEST_F(Tavroctl, AFileSavedWithSecretsIsTheOwnersAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files take their folder's permissions, not a mode";
#endif
  NxsimChild module("127.0.0.237", {"--setup", "$NX,PIN,SET,2468"});
  ASSERT_TRUE(module.Ready());
  fs::path saved = folder / "secret.json";
  Outcome save = Tavro({"save", "127.0.0.237", saved.string(), "--with-secrets"});
  ASSERT_EQ(save.code, 0) << save.err;
  // Masking with perms::all (0777) leaves the nine read, write and execute bits, which must be
  // exactly 0600. Comparing for equality also fails on an owner execute bit, not just on access
  // for others.
  EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "a file with secrets must be the owner's only";
  // Makes sure the file really holds the PIN; otherwise the permissions above would have been
  // checked on a file with nothing to protect.
  EXPECT_NE(ReadWholeFile(saved).find("2468"), std::string::npos) << "the secrets were saved";
}

TEST_F(Tavroctl, ApplyWithoutIncludeNetworkKeepsAnotherModulesAddress) {
  NxsimChild source("127.0.0.235", {"--serial", "SRC-1", "--setup", "$NX,IP,SET,10.9.9.9"});
  NxsimChild target("127.0.0.236", {"--serial", "DST-2"});
  ASSERT_TRUE(source.Ready() && target.Ready());
  std::string saved = (folder / "source.json").string();
  ASSERT_EQ(Tavro({"save", "127.0.0.235", saved}).code, 0);
  Outcome apply = Tavro({"apply", "127.0.0.236", saved});
  EXPECT_NE(apply.out.find("The file comes from another module"), std::string::npos) << apply.out;
  EXPECT_EQ(StatusJson("127.0.0.236")["network"]["ip_address"], "192.168.0.101");
  // The reading alone is not enough: a command that wrote the target's own address back would
  // leave it unchanged. No IP command may be sent at all.
  for (const auto& line : target.Received())
    EXPECT_EQ(line.find("$NX,IP,SET"), std::string::npos) << line;
}

TEST_F(Tavroctl, ARefusedFileSendsNothingAndExitsWithTwo) {
  NxsimChild module("127.0.0.237");
  ASSERT_TRUE(module.Ready());
  std::string good = (folder / "good.json").string();
  ASSERT_EQ(Tavro({"save", "127.0.0.237", good}).code, 0);
  // Starts from a file tavroctl itself wrote and spoils one value, so the refusal can only come
  // from that value.
  std::string text = ReadWholeFile(good);
  size_t apn = text.find("\"apn\": \"");
  ASSERT_NE(apn, std::string::npos);
  // The text searched for is 8 characters long, opening quote of the value included, so the
  // insertion lands at the start of the value: internet.example.net becomes
  // bad;internet.example.net.
  text.insert(apn + 8, "bad;");  // a ";" would split the module's line
  std::string bad = (folder / "bad.json").string();
  std::ofstream(bad) << text;
  // Taken after the save, which sends requests of its own. Both refused commands below must leave
  // this count as it is.
  size_t received = module.Received().size();

  Outcome apply = Tavro({"apply", "127.0.0.237", bad});
  EXPECT_EQ(apply.code, 2);
  EXPECT_NE(apply.err.find("bad.json cannot be loaded into the module. Nothing was sent."),
            std::string::npos)
      << apply.err;
  EXPECT_NE(apply.err.find("gsm_gprs.apn"), std::string::npos) << apply.err;
  Outcome missing = Tavro({"apply", "127.0.0.237", (folder / "none.json").string()});
  EXPECT_EQ(missing.code, 2) << missing.err;
  EXPECT_EQ(module.Received().size(), received) << module.Transcript();
}

// Files nested deep enough to exhaust a recursive reader's stack, under the size limit: refused
// with a message and exit 2, before any connection, with and without --dry-run.
TEST_F(Tavroctl, ADeeplyNestedFileIsRefusedBeforeConnecting) {
  NxsimChild module("127.0.24.1");
  ASSERT_TRUE(module.Ready());
  const fs::path nested = folder / "nested.json";
  // This file is well-formed, with 100000 lists inside one another under a single key, about 200
  // kB in all. The next one is 1048576 opening brackets that are never closed, and it starts with
  // a list where an object belongs, so the two are refused with different messages.
  std::ofstream(nested) << "{\"format\": \"tavro-module-configuration\", \"format_version\": "
                        << std::string(100000, '[') << std::string(100000, ']') << "}";
  const fs::path brackets = folder / "brackets.json";
  std::ofstream(brackets) << std::string(1 << 20, '[');
  for (const fs::path& file : {nested, brackets}) {
    for (bool dry_run : {false, true}) {
      std::vector<std::string> args{"apply", "127.0.24.1", file.string()};
      if (dry_run) args.push_back("--dry-run");
      Outcome apply = Tavro(args);
      EXPECT_EQ(apply.code, 2) << file << " " << dry_run << apply.err;
      EXPECT_NE(apply.err.find(file.filename().string() +
                               " cannot be loaded into the module. Nothing was sent."),
                std::string::npos)
          << apply.err;
      EXPECT_NE(apply.err.find(file == nested ? "nest more than 8 deep" : "holds a list"),
                std::string::npos)
          << apply.err;
    }
  }
  // nxsim's transcript notes each connection it accepts, so the absence of that note proves more
  // than an empty list of commands would: the module was not even reached.
  EXPECT_EQ(module.Transcript().find("connection from"), std::string::npos) << module.Transcript();
}

// Names the module's grammar cannot hold (its field separator, a blank, a control, a letter
// outside ASCII) are refused with the file, before any connection, also for a dry run.
TEST_F(Tavroctl, AFileWithANameTheModuleCannotHoldIsRefusedOnADryRun) {
  NxsimChild source("127.0.24.6", {"--setup", "$NX,PIN,SET,2468"});
  ASSERT_TRUE(source.Ready());
  const std::string good = (folder / "good.json").string();
  ASSERT_EQ(Tavro({"save", "127.0.24.6", good, "--with-secrets"}).code, 0);
  const Json saved = Json::parse(ReadWholeFile(good));
  struct Edit {
    const char* group;
    const char* key;
    std::string value;
  };
  // The same module supplied the good file, so its transcript already holds the save's connection.
  // The counts are compared with these starting values instead of with zero.
  const size_t connections = CountOf(source.Transcript(), "connection from");
  const size_t received = source.Received().size();
  for (const Edit& edit :
       {Edit{"gsm_gprs", "apn", "apn,kvartal.ru"}, Edit{"gsm_gprs", "htcl_host", "htcl example.ru"},
        Edit{"gsm_gprs", "htcl_host", "htcl\texample.ru"},
        Edit{"gsm_gprs", "apn", "апн.kvartal.ru"}, Edit{"secrets", "module_password", "a,b"}}) {
    // Each round edits a fresh copy, so a file holds one mistake only and the message must name
    // that field. An edit kept from an earlier round could otherwise be the one reported.
    Json file = saved;
    file[edit.group][edit.key] = edit.value;
    const std::string bad = (folder / "bad.json").string();
    std::ofstream(bad) << file.dump(2);
    Outcome apply = Tavro({"apply", "127.0.24.6", bad, "--dry-run"});
    const std::string field = std::string(edit.group) + "." + edit.key;
    EXPECT_EQ(apply.code, 2) << field << apply.out << apply.err;
    EXPECT_NE(apply.err.find("Nothing was sent."), std::string::npos) << apply.err;
    EXPECT_NE(apply.err.find(field + ": holds"), std::string::npos) << apply.err;
  }
  EXPECT_EQ(CountOf(source.Transcript(), "connection from"), connections);
  EXPECT_EQ(source.Received().size(), received);
}

TEST_F(Tavroctl, RelaySwitchesAndStatusReadsItBack) {
  NxsimChild module("127.0.0.237");
  ASSERT_TRUE(module.Ready());
  Outcome on = Tavro({"relay", "127.0.0.237", "2", "on"});
  ASSERT_EQ(on.code, 0) << on.err;
  EXPECT_EQ(on.out, "relay 2 is on\n");
  // The output says what tavroctl reported, the received line what it sent, and the status that
  // follows, over a new connection, what the module holds. All three have to agree.
  EXPECT_TRUE(module.HasReceived("$NX,REL,2,1"));
  EXPECT_EQ(StatusJson("127.0.0.237")["relays"], Json::parse("[false, true]"));
  ASSERT_EQ(Tavro({"relay", "127.0.0.237", "2", "off"}).code, 0);
  EXPECT_TRUE(module.HasReceived("$NX,REL,2,0"));
  EXPECT_EQ(StatusJson("127.0.0.237")["relays"], Json::parse("[false, false]"));
}

// ON, Off, on: the relay's state in any case, as the bridge takes it.
TEST_F(Tavroctl, RelayTakesItsStateInAnyCase) {
  NxsimChild module("127.0.30.10");
  ASSERT_TRUE(module.Ready());
  struct Step {
    const char* word;
    bool on;
  };
  // The order makes both steps real changes: the relay starts off, goes on, then off. The two
  // commands differ in their last digit, so the second check cannot be met by the line the first
  // step sent.
  for (Step step : {Step{"ON", true}, Step{"oFf", false}}) {
    Outcome run = Tavro({"relay", "127.0.30.10", "1", step.word});
    ASSERT_EQ(run.code, 0) << step.word << ": " << run.err;
    // Printed once the module has reported the relay switched.
    EXPECT_EQ(run.out, std::string("relay 1 is ") + (step.on ? "on" : "off") + "\n");
    EXPECT_TRUE(module.HasReceived(std::string("$NX,REL,1,") + (step.on ? "1" : "0"))) << step.word;
  }
}

// The window's spelling and tavroctl's first one: both write the session's logs.
TEST_F(Tavroctl, LogDirAndLogFolderBothWriteTheLogs) {
  NxsimChild module("127.0.30.11");
  ASSERT_TRUE(module.Ready());
  for (const char* option : {"--log-dir", "--log-folder"}) {
    // Each spelling gets its own empty folder; in a shared one the logs of the first run would
    // hide that the second wrote none.
    fs::path logs = folder / option;
    fs::create_directories(logs);
    Outcome run = Tavro({"status", "127.0.30.11", option, logs.string()});
    ASSERT_EQ(run.code, 0) << option << ": " << run.err;
    EXPECT_FALSE(fs::is_empty(logs)) << option << " wrote no log";
  }
}

TEST_F(Tavroctl, ClockSetsTheModuleToTheComputersTime) {
  // Starts the clock at a date that cannot be today's, so neither this setup line nor an unchanged
  // clock can satisfy the checks below.
  NxsimChild module("127.0.0.238", {"--setup", "$NX,CLK,20/01/01,00:00:00+00"});
  ASSERT_TRUE(module.Ready());
  // The module tells month and day; the year is the nearest one, the date in full.
  ASSERT_EQ(StatusJson("127.0.0.238")["time"].get<std::string>().substr(4, 6), "-01-01");
  Outcome clock = Tavro({"clock", "127.0.0.238"});
  ASSERT_EQ(clock.code, 0) << clock.err;
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // Room for the longest result with its closing NUL: "yy/mm/dd," takes 10 characters and
  // "yyyy-mm-dd " takes 12.
  char date[16], full_date[16];
  std::strftime(date, sizeof date, "%y/%m/%d,", &local);
  std::strftime(full_date, sizeof full_date, "%Y-%m-%d ", &local);
  bool sent = false;
  for (const auto& line : module.Received()) {
    // A whole clock command is 28 characters: 8 for "$NX,CLK,", 17 for date and time, 3 for "+00",
    // which therefore begins at index 25. The length is tested before substr(25), which would
    // throw on a line shorter than 25. The time of day is not compared, since seconds pass between
    // the command and this check.
    if (line.rfind(std::string("$NX,CLK,") + date, 0) == 0 && line.size() == 28 &&
        line.substr(25) == "+00") {
      sent = true;
    }
  }
  EXPECT_TRUE(sent) << module.Transcript();
  EXPECT_EQ(StatusJson("127.0.0.238")["time"].get<std::string>().substr(0, 11), full_date);
}

TEST_F(Tavroctl, SendPrintsTheAnswerWithSecretsMasked) {
  NxsimChild module("127.0.0.238");
  ASSERT_TRUE(module.Ready());
  Outcome par = Tavro({"send", "127.0.0.238", "$NX,PAR", "--wait", "1.5"});
  ASSERT_EQ(par.code, 0) << par.err;
  EXPECT_NE(par.out.find("#VER,1,2.10,"), std::string::npos) << par.out;
  // The first and the last place found are the same only if the answer appears once; a request
  // sent twice would give two.
  EXPECT_EQ(par.out.find("#VER"), par.out.rfind("#VER")) << "one answer to one request";
  EXPECT_NE(par.out.find("#PIN,****\n"), std::string::npos) << par.out;
  EXPECT_EQ(par.out.find("0000"), std::string::npos) << par.out;
  EXPECT_EQ(par.out.find("#T,"), std::string::npos) << "status lines without --all";

  Outcome secret = Tavro({"send", "127.0.0.238", "$NX,PAS,SET,abcd99", "--wait", "0.5"});
  EXPECT_EQ(secret.code, 0) << secret.err;
  // The echo of a sent line shows one star for each character, six for abcd99, while status shows
  // four whatever the password's length.
  EXPECT_NE(secret.err.find("> $NX,PAS,SET,******"), std::string::npos) << secret.err;
  EXPECT_EQ((secret.out + secret.err).find("abcd99"), std::string::npos);
  // Because the simulator stars the password as well, this confirms that the command arrived but
  // not which password it carried.
  EXPECT_TRUE(module.HasReceived("$NX,PAS,SET,******")) << "nxsim masks it too";

  Outcome unknown = Tavro({"send", "127.0.0.238", "$NX,BOGUS", "--wait", "1", "--all"});
  // An error answer from the module has its own exit status, 3, so a script can tell a command the
  // module rejected from a lost connection (1) and from a mistake in the arguments (2).
  EXPECT_EQ(unknown.code, 3) << unknown.err;
  EXPECT_NE(unknown.out.find("#ERR,UNKNOWN\n"), std::string::npos) << unknown.out;
}

TEST_F(Tavroctl, ALostModuleEndsWithOne) {
  // The drop has to fall while status is still collecting its reading; that is the moment this
  // test is about. A simulator that answered everything within 0.7 seconds would no longer
  // exercise it.
  NxsimChild module("127.0.0.239", {"--drop-after", "0.7"});
  ASSERT_TRUE(module.Ready());
  Outcome status = Tavro({"status", "127.0.0.239"});
  EXPECT_EQ(status.code, 1);
  EXPECT_NE(status.err.find("was lost (module closed)"), std::string::npos) << status.err;
}

// A module whose texts carry terminal controls (here its serial number: clear the screen, set the
// window title, ring the bell, DEL): tavroctl prints them escaped, never raw.
TEST_F(Tavroctl, ModuleTextReachesTheTerminalWithItsControlsEscaped) {
  // A hexadecimal escape in C++ takes in as many hex digits as follow it. Each one here is
  // followed by a character that is not a hex digit ("[", "]", a backslash, "Z"), which keeps the
  // control characters separate; mind this when editing the string.
  const std::string hostile = "S\x1b[2J\x1b]0;t\x07\x7f\x01Z";
  NxsimChild module("127.0.24.2", {"--serial", hostile});
  ASSERT_TRUE(module.Ready());
  const std::string saved = (folder / "saved.json").string();
  struct Run {
    std::vector<std::string> args;
    const char* shown;  // how the serial number appears
  };
  for (const Run& run :
       {Run{{"status", "127.0.24.2"}, "S\\x1b[2J\\x1b]0;t\\x07\\x7f\\x01Z"},
        Run{{"status", "127.0.24.2", "--json"}, "S\\u001b[2J\\u001b]0;t\\u0007"},
        Run{{"send", "127.0.24.2", "$NX,PAR", "--wait", "1"},
            "#VER,1,2.10,S\\x1b[2J\\x1b]0;t\\x07\\x7f\\x01Z"},
        Run{{"save", "127.0.24.2", saved}, "S\\x1b[2J\\x1b]0;t\\x07\\x7f\\x01Z"}}) {
    Outcome outcome = Tavro(run.args);
    const std::string what = run.args[0] + " " + run.args.back();
    EXPECT_EQ(outcome.code, 0) << what << outcome.err;
    for (char control : {'\x1b', '\x07', '\x7f', '\x01'}) {
      EXPECT_EQ((outcome.out + outcome.err).find(control), std::string::npos)
          << what << ": a raw control " << int(control) << " reached the terminal";
    }
    EXPECT_NE(outcome.out.find(run.shown), std::string::npos) << what << "\n" << outcome.out;
  }
}

// Every control character is refused before anything is sent, as CR, LF and NUL always were.
TEST_F(Tavroctl, SendRefusesEveryControlCharacterWithoutConnecting) {
  NxsimChild module("127.0.24.3");
  ASSERT_TRUE(module.Ready());
  // Runs through 1 to 0x1F and then jumps from 0x20 to 0x7F, 32 characters in all, each with its
  // own process. NUL is left out because a program argument ends at it.
  for (int c = 1; c <= 0x7F; ++c) {
    if (c == 0x20) c = 0x7F;  // C0, then DEL
    // The control sits inside the word REL, not at an end where trimming could remove it. If
    // tavroctl silently dropped it, the rest would be a valid command that switches relay 1 on,
    // and the checks after the loop would see it.
    const std::string text = std::string("$NX,R") + static_cast<char>(c) + "EL,1,1";
    Outcome send = Tavro({"send", "127.0.24.3", text});
    EXPECT_EQ(send.code, 2) << "character " << c << send.err;
    EXPECT_NE(send.err.find("without control characters"), std::string::npos) << send.err;
  }
  EXPECT_TRUE(module.Received().empty()) << module.Transcript();
  EXPECT_EQ(module.Transcript().find("connection from"), std::string::npos);
}

TEST_F(Tavroctl, ASaveThatCannotWriteItsFileEndsWithOne) {
  NxsimChild module("127.0.24.4");
  ASSERT_TRUE(module.Ready());
  // The module answers normally here, so the missing folder is the only cause of failure. tavroctl
  // must report it and not create the folder itself.
  Outcome save = Tavro({"save", "127.0.24.4", (folder / "no_such_folder" / "x.json").string()});
  EXPECT_EQ(save.code, 1) << save.err;
  EXPECT_NE(save.err.find("The configuration was not saved."), std::string::npos) << save.err;
  EXPECT_FALSE(fs::exists(folder / "no_such_folder"));
}

// Arguments are checked whole before the connection: a mistake costs no connection at all.
TEST_F(Tavroctl, ABadWithoutGroupIsRefusedBeforeConnecting) {
  NxsimChild module("127.0.24.5");
  ASSERT_TRUE(module.Ready());
  const std::string file = (folder / "any.json").string();
  std::ofstream(file) << "{}";
  for (bool dry_run : {false, true}) {
    // The valid group comes first so that the test also covers a repeated option: each value given
    // to --without has to be checked, not just the first one.
    std::vector<std::string> args{"apply",   "127.0.24.5", file,   "--without",
                                  "network", "--without",  "bogus"};
    if (dry_run) args.push_back("--dry-run");
    Outcome apply = Tavro(args);
    EXPECT_EQ(apply.code, 2) << apply.out << apply.err;
    EXPECT_NE(apply.err.find("--without takes gsm_gprs, network, event_table or secrets, not "
                             "'bogus'"),
              std::string::npos)
        << apply.err;
  }
  EXPECT_EQ(module.Transcript().find("connection from"), std::string::npos) << module.Transcript();
}

// Mistakes of the caller and an address where nothing listens, each with its status and text.
struct Case {
  // Becomes the end of the test's name, so it has to be unique in the list and made of letters,
  // digits and underscores only, as GoogleTest requires.
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* said;  // in standard output or standard error
};

// Adds a parameter to the fixture above. No simulator is started for these cases: they end at the
// arguments, print a text, or try an address where nothing listens.
class TavroctlCases : public Tavroctl, public ::testing::WithParamInterface<Case> {};

TEST_P(TavroctlCases, ExitsWithItsStatusAndSaysWhy) {
  Outcome run = Tavro(GetParam().args);
  EXPECT_EQ(run.code, GetParam().code) << run.out << run.err;
  // Both streams are searched together, so a case fixes the words and the exit status but not the
  // stream on which the words appear.
  EXPECT_NE((run.out + run.err).find(GetParam().said), std::string::npos) << run.out << run.err;
}

#ifndef _WIN32
// Defined outside the list because preprocessor conditions inside a macro's arguments are
// undefined behaviour; the list can then name one constant on both platforms.
const Case kDoctorHelp{"doctor_help", {"doctor", "--help"}, 0, "[--seconds N] [--bundle FILE]"};
#else
// The Windows core build has no check-up (it needs the history): tavroctl says so.
const Case kDoctorHelp{"doctor_help", {"doctor", "--help"}, 2, "no subcommand 'doctor'"};
#endif

// To cover a new message, add a Case here with a phrase of it. The "nan" time-out has a case of
// its own because comparisons such as nan <= 0 are false, so a plain range check would let it
// through. The version case holds the program's version text and has to change along with it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, TavroctlCases,
    ::testing::Values(
        Case{"unreachable", {"status", "127.0.0.239"}, 1, "cannot connect to the module at"},
        Case{"no_arguments", {}, 2, "Usage: tavroctl"},
        Case{"unknown_subcommand", {"reboot", "127.0.0.239"}, 2, "no subcommand 'reboot'"},
        Case{"relay_three", {"relay", "127.0.0.239", "3", "on"}, 2, "the relay is 1 or 2"},
        Case{"relay_maybe", {"relay", "127.0.0.239", "1", "maybe"}, 2, "say on or off"},
        Case{"bad_port", {"status", "127.0.0.239:0"}, 2, "is not a module address"},
        Case{"unknown_option", {"status", "127.0.0.239", "--yaml"}, 2, "unknown option '--yaml'"},
        Case{"bad_wait", {"send", "127.0.0.239", "$NX,PAR", "--wait", "soon"}, 2, "--wait"},
        Case{"missing_file", {"save", "127.0.0.239"}, 2, "needs ADDR and FILE"},
        // A time-out of nothing (or less) could never be met: refused before connecting.
        Case{"timeout_zero",
             {"status", "127.0.30.9", "--timeout", "0"},
             2,
             "--timeout needs a number of seconds above 0"},
        Case{"timeout_negative",
             {"status", "127.0.30.9", "--timeout=-1"},
             2,
             "--timeout needs a number of seconds above 0"},
        Case{"timeout_nan",
             {"relay", "127.0.30.9", "1", "on", "--timeout", "nan"},
             2,
             "(not 'nan')"},
        Case{"help_names_log_dir", {"status", "--help"}, 0, "--log-dir DIR"},
        Case{"help", {"--help"}, 0, "Exit status:"},
        Case{"subcommand_help", {"apply", "--help"}, 0, "--replace-table"},
        Case{"apply_usage_names_dry_run", {"apply", "--help"}, 0, "[--dry-run]"},
        Case{"exit_one_covers_save", {"--help"}, 0, "the file could not be written (save)"},
        Case{"exit_four_is_the_doctors", {"--help"}, 0, "4  the module could not be watched"},
        kDoctorHelp, Case{"version", {"--version"}, 0, "tavroctl 1.5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavro::testing
