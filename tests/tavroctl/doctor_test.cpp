// tavroctl doctor against nxsim and its faults: each kind of finding told when the module has
// it and not when it does not, and the support bundle's contents.

// The check-up is built where the history is, which the Windows core build leaves out.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture/child_process.h"
#include "fixture/nxsim_child.h"
#include "fixture/whole_file.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

// How each kind of finding begins in the report.
const std::map<std::string, std::string> kFindingWords = {
    {"gsm_not_registered", "GSM is switched on but never registered"},
    {"clock_drift", "The module's clock is "},
    {"missing_sensor", "Temperature sensor "},
    {"broken_circuit", " is reported broken"},
    {"error_code", "The module reports error "},
    {"fighting_reactions", " opposite ways "},
    {"still_counter", ", but its counter stayed at "},
};

// The module's clock command for this computer's local time, `offset` seconds off.
std::string ClockSetup(std::chrono::seconds offset) {
  const std::time_t now = std::time(nullptr) + offset.count();
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "$NX,CLK,%y/%m/%d,%H:%M:%S+00", &local);
  return text;
}

struct DoctorCase {
  const char* name;
  std::vector<std::string> faults;  // nxsim arguments besides the clock
  const char* found;                // the one kind expected, or "" for none
  bool set_clock = true;
};

struct DoctorRun {
  ChildProcess::Finished outcome;
  bool module_ready = false;
};

DoctorRun RunDoctor(const std::string& address, std::vector<std::string> nxsim_args,
                    std::vector<std::string> doctor_args) {
  nxsim_args.insert(nxsim_args.begin(), {"--interval", "250"});
  NxsimChild module(address, nxsim_args);
  DoctorRun run;
  run.module_ready = module.Ready();
  if (!run.module_ready) return run;
  std::vector<std::string> args = {"doctor", address, "--seconds", "3"};
  args.insert(args.end(), doctor_args.begin(), doctor_args.end());
  run.outcome = ChildProcess::Run(std::getenv("TAVROCTL"), args);
  return run;
}

TEST(Doctor, TellsEachKindOfFindingWhenTheModuleHasItAndOnlyThen) {
  ASSERT_NE(std::getenv("TAVROCTL"), nullptr);
  const std::string clock_now = ClockSetup(std::chrono::seconds(0));
  const std::vector<DoctorCase> cases = {
      {"Healthy", {}, ""},
      {"Unregistered", {"--fault", "unregistered"}, "gsm_not_registered"},
      {"ClockBehind", {"--setup", ClockSetup(-std::chrono::hours(1))}, "clock_drift", false},
      // Slot 3 of the module's table watches TMP_1.
      {"WatchedSensorMissing", {"--fault", "sensor:1"}, "missing_sensor"},
      {"UnwatchedSensorMissing", {"--fault", "sensor:1", "--setup", "$NX,CAT,3,DEL"}, ""},
      {"BrokenCircuit", {"--fault", "circuit:3"}, "broken_circuit"},
      {"ErrorCode", {"--fault", "error:6"}, "error_code"},
      {"Fighting",
       {"--setup", "$NX,CAT,6,SET,L,2,1,201,1,0,0", "--setup", "$NX,CAT,7,SET,L,2,2,201,0,0,0"},
       "fighting_reactions"},
      // On at one change and off at the other is how a relay follows an input.
      {"NotFighting",
       {"--setup", "$NX,CAT,6,SET,L,2,1,201,1,0,0", "--setup", "$NX,CAT,7,SET,L,2,0,201,0,0,0"},
       ""},
      {"StillTimer", {"--setup", "$NX,CAT,8,SET,T,1,202,5,0,0"}, "still_counter"},
  };
  // Side by side: each run watches its module for seconds.
  std::vector<std::future<DoctorRun>> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> args = cases[i].faults;
    if (cases[i].set_clock) args.insert(args.end(), {"--setup", clock_now});
    runs.push_back(std::async(std::launch::async, RunDoctor, "127.0.45." + std::to_string(10 + i),
                              args, std::vector<std::string>{}));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const DoctorCase& c = cases[i];
    const DoctorRun run = runs[i].get();
    ASSERT_TRUE(run.module_ready) << c.name;
    const std::string& report = run.outcome.out;
    EXPECT_EQ(run.outcome.code, c.found[0] == '\0' ? 0 : 1) << c.name << "\n"
                                                            << report << run.outcome.err;
    for (const auto& [kind, words] : kFindingWords) {
      EXPECT_EQ(report.find(words) != std::string::npos, kind == c.found)
          << c.name << ": " << kind << "\n"
          << report;
    }
    if (c.found[0] == '\0') {
      EXPECT_NE(report.find("Nothing found."), std::string::npos) << c.name << "\n" << report;
    } else {
      EXPECT_NE(report.find("What to do: "), std::string::npos) << c.name << "\n" << report;
    }
  }
}

TEST(Doctor, AModuleThatCannotBeWatchedIsNotAFinding) {
  // Nothing listens there.
  ChildProcess::Finished run =
      ChildProcess::Run(std::getenv("TAVROCTL"), {"doctor", "127.0.45.40", "--seconds", "1"});
  EXPECT_EQ(run.code, 4) << run.err;
  run = ChildProcess::Run(std::getenv("TAVROCTL"), {"doctor", "127.0.45.40", "--seconds", "0"});
  EXPECT_EQ(run.code, 2) << run.err;
}

// The bundle: one tar archive with the report, the configuration, the traffic and the history,
// and neither the PIN nor the module password anywhere in it.
TEST(Doctor, WritesASupportBundleWithoutSecrets) {
  const fs::path bundle =
      fs::temp_directory_path() /
      ("doctor_bundle_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".tar");
  const DoctorRun run =
      RunDoctor("127.0.45.30",
                {"--fault", "circuit:2", "--setup", "$NX,PIN,SET,4321", "--setup",
                 "$NX,PAS,SET,Qz7pw", "--setup", ClockSetup(std::chrono::seconds(0))},
                {"--bundle", bundle.string()});
  ASSERT_TRUE(run.module_ready);
  EXPECT_EQ(run.outcome.code, 1) << run.outcome.err;
  const std::string archive = ReadWholeFile(bundle);
  fs::remove(bundle);
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(archive.size() % 512, 0u);

  // Each member of the ustar archive: its name, and its content by the size in its header.
  std::map<std::string, std::string> members;
  for (size_t at = 0; at + 512 <= archive.size();) {
    const std::string header = archive.substr(at, 512);
    if (header == std::string(512, '\0')) break;
    EXPECT_EQ(header.substr(257, 5), "ustar");
    const std::string name = header.substr(0, header.find('\0'));
    const size_t size = std::stoul(header.substr(124, 11), nullptr, 8);
    members[name] = archive.substr(at + 512, size);
    at += 512 + (size + 511) / 512 * 512;
  }
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members["tavro-checkup/report.txt"], run.outcome.out);
  EXPECT_NE(members["tavro-checkup/report.txt"].find("CON_2 is reported broken"),
            std::string::npos);
  const nlohmann::json config =
      nlohmann::json::parse(members["tavro-checkup/configuration.json"], nullptr, false);
  ASSERT_TRUE(config.is_object()) << members["tavro-checkup/configuration.json"];
  EXPECT_FALSE(config.contains("secrets"));
  EXPECT_EQ(config["module"]["serial_number"], "CL40-100482");
  const std::string& traffic = members["tavro-checkup/traffic.txt"];
  EXPECT_NE(traffic.find("← #B,00,01,101  —  relay 1 off, relay 2 off"), std::string::npos)
      << traffic;
  EXPECT_NE(traffic.find("#PIN,****"), std::string::npos) << traffic;
  EXPECT_NE(traffic.find("→ $NX,CAT,GET  —  ask for the event table"), std::string::npos);
  const std::string& history = members["tavro-checkup/history.csv"];
  EXPECT_EQ(history.rfind("time,session,tmp1_c,", 0), 0u) << history;
  EXPECT_GE(std::count(history.begin(), history.end(), '\n'), 5) << history;
  // In what the archive holds: its headers' numbers (sizes, times, checksums in octal) may
  // hold the digits of a PIN by chance.
  for (const char* secret : {"4321", "Qz7pw"}) {
    for (const auto& [name, content] : members) {
      EXPECT_EQ(name.find(secret), std::string::npos) << secret << " names a member";
      EXPECT_EQ(content.find(secret), std::string::npos) << secret << " is in " << name;
    }
  }
}

}  // namespace
}  // namespace tavro::testing

#endif  // _WIN32
