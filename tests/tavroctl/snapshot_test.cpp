// Settings snapshots from the command line: tavroctl apply keeps the module's configuration as
// it was, tavroctl snapshots lists it and tavroctl restore writes it back, against nxsim.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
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

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
    folder = fs::temp_directory_path() / ("snapshots_" + std::to_string(run) + "_" + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // tavroctl keeps its snapshots in this test's own data folder.
    SetEnvironment("XDG_DATA_HOME", (folder / "data").string());
    SetEnvironment("APPDATA", (folder / "data").string());
  }
  void TearDown() override { fs::remove_all(folder); }

  Outcome Tavro(const std::vector<std::string>& args) {
    const char* path = std::getenv("TAVROCTL");
    if (path == nullptr) throw std::runtime_error("TAVROCTL is not set");
    return ChildProcess::Run(path, args);
  }

  // The module's whole configuration as tavroctl save reads it.
  Json Saved(const std::string& address, const std::string& name, bool secrets = false) {
    const std::string path = (folder / name).string();
    std::vector<std::string> args{"save", address, path};
    if (secrets) args.push_back("--with-secrets");
    Outcome save = Tavro(args);
    EXPECT_EQ(save.code, 0) << save.err;
    return Json::parse(ReadWholeFile(path), nullptr, false);
  }

  std::vector<fs::path> SnapshotFiles(const std::string& serial) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& file :
         fs::directory_iterator(folder / "data" / "tavro" / "snapshots" / serial, error)) {
      files.push_back(file.path());
    }
    return files;
  }

  fs::path folder;
};

// Two modules that differ in every group: the source's file changes every kind of value of the
// target (settings, network, a new slot, a changed slot, a slot deleted).
const std::vector<std::string> kSourceSetup = {"--serial", "SNAP-SRC",
                                               "--setup",  "$NX,GPRS,SET,apn.source.example",
                                               "--setup",  "$NX,PHN,3,SET,+70001112233",
                                               "--setup",  "$NX,CAT,4,SET,T,60,201,1,0,0",
                                               "--setup",  "$NX,CAT,9,SET,T,300,202,1,0,0",
                                               "--setup",  "$NX,PIN,SET,2468",
                                               "--setup",  "$NX,IP,SET,10.0.47.1"};
const std::vector<std::string> kTargetSetup = {"--serial", "SNAP-DST",
                                               "--setup",  "$NX,GPRS,SET,apn.target.example",
                                               "--setup",  "$NX,CAT,7,SET,T,120,202,1,0,0",
                                               "--setup",  "$NX,CAT,9,SET,T,900,201,1,0,0",
                                               "--setup",  "$NX,PIN,SET,1357",
                                               "--setup",  "$NX,IP,SET,10.0.47.2"};

TEST_F(Snapshots, ApplyThenRestoreBringsEveryChangedValueBack) {
  NxsimChild source("127.0.47.1", kSourceSetup);
  NxsimChild target("127.0.47.2", kTargetSetup);
  ASSERT_TRUE(source.Ready() && target.Ready());
  const Json before = Saved("127.0.47.2", "before.json", true);
  ASSERT_TRUE(before.is_object());
  const std::string file = (folder / "source.json").string();
  ASSERT_EQ(Tavro({"save", "127.0.47.1", file}).code, 0);

  Outcome apply = Tavro({"apply", "127.0.47.2", file, "--replace-table", "--include-network"});
  ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
  EXPECT_NE(apply.err.find("kept as snapshot"), std::string::npos) << apply.err;
  EXPECT_TRUE(target.HasReceived("$NX,GPRS,SET,apn.source.example"));
  EXPECT_TRUE(target.HasReceived("$NX,IP,SET,10.0.47.1"));
  EXPECT_TRUE(target.HasReceived("$NX,CAT,7,DEL"));

  // The snapshot is the target as read before the apply, and holds no secret: the file
  // written held none.
  std::vector<fs::path> files = SnapshotFiles("SNAP-DST");
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadWholeFile(files[0]);
  const Json snapshot = Json::parse(text, nullptr, false);
  for (const char* group : {"gsm_gprs", "network", "event_table"}) {
    EXPECT_EQ(snapshot[group], before[group]) << group;
  }
  EXPECT_FALSE(snapshot.contains("secrets")) << text;
  EXPECT_EQ(text.find("1357"), std::string::npos) << "the PIN is in the snapshot";

  Outcome list = Tavro({"snapshots", "127.0.47.2"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find(" 1  " + files[0].stem().string()), std::string::npos) << list.out;
  for (const char* change : {"changed after: ",
                             "GPRS APN: \"apn.target.example\" -> "
                             "\"apn.source.example\"",
                             "IP address: \"10.0.47.2\" -> \"10.0.47.1\"", "Slot 7: \"on: "}) {
    EXPECT_NE(list.out.find(change), std::string::npos) << change << "\n" << list.out;
  }

  Outcome restore = Tavro({"restore", "127.0.47.2"});
  ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
  EXPECT_NE(restore.out.find("Result: written and confirmed"), std::string::npos) << restore.out;
  EXPECT_TRUE(target.HasReceived("$NX,GPRS,SET,apn.target.example"));
  EXPECT_TRUE(target.HasReceived("$NX,CAT,4,DEL")) << "the slot the apply defined stayed";

  // Read back from the module: every group as before the apply, the PIN untouched.
  const Json after = Saved("127.0.47.2", "after.json", true);
  for (const char* group : {"gsm_gprs", "network", "event_table", "secrets"}) {
    EXPECT_EQ(after[group], before[group]) << group;
  }
  // The restore kept what it replaced: it can be undone in turn.
  EXPECT_EQ(SnapshotFiles("SNAP-DST").size(), 2u);
}

// The PIN and the module password are kept only when a file that holds them is written; the
// snapshot then holds the values replaced, in a file of its owner's alone, and a restore puts
// them back.
TEST_F(Snapshots, ASnapshotHoldsTheSecretsOnlyWhenTheFileWrittenHoldsThem) {
  NxsimChild source("127.0.47.3", kSourceSetup);
  NxsimChild target("127.0.47.4", kTargetSetup);
  ASSERT_TRUE(source.Ready() && target.Ready());
  const std::string file = (folder / "source.json").string();
  ASSERT_EQ(Tavro({"save", "127.0.47.3", file, "--with-secrets"}).code, 0);

  Outcome apply = Tavro({"apply", "127.0.47.4", file, "--without", "network"});
  ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
  // nxsim shows the PIN it was sent starred.
  EXPECT_TRUE(target.HasReceived("$NX,PIN,SET,****"));
  std::vector<fs::path> files = SnapshotFiles("SNAP-DST");
  ASSERT_EQ(files.size(), 1u);
  const Json snapshot = Json::parse(ReadWholeFile(files[0]), nullptr, false);
  EXPECT_EQ(snapshot["secrets"]["sim_pin"], "1357") << snapshot.dump();
#ifndef _WIN32
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(files[0].parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
#endif

  Outcome restore = Tavro({"restore", "127.0.47.4", "1"});
  ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
  EXPECT_EQ(restore.out.find("1357"), std::string::npos) << "the PIN reached the terminal";
  EXPECT_EQ(Saved("127.0.47.4", "after.json", true)["secrets"]["sim_pin"], "1357");
}

TEST_F(Snapshots, ASettingsLineSentKeepsOneAndAQuestionNone) {
  NxsimChild module("127.0.47.6", kTargetSetup);
  ASSERT_TRUE(module.Ready());
  const Json before = Saved("127.0.47.6", "before.json");
  Outcome ask = Tavro({"send", "127.0.47.6", "$NX,CAT,GET", "--wait", "0.3"});
  ASSERT_EQ(ask.code, 0) << ask.err;
  EXPECT_TRUE(SnapshotFiles("SNAP-DST").empty());
  Outcome set = Tavro({"send", "127.0.47.6", "$NX,GPRS,SET,apn.sent.example", "--wait", "0.3"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_NE(set.err.find("kept as snapshot"), std::string::npos) << set.err;
  EXPECT_TRUE(module.HasReceived("$NX,GPRS,SET,apn.sent.example"));
  // The module as it was before the line: restore brings the old name back.
  std::vector<fs::path> files = SnapshotFiles("SNAP-DST");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Json::parse(ReadWholeFile(files[0]), nullptr, false)["gsm_gprs"],
            before["gsm_gprs"]);
}

TEST_F(Snapshots, RestoreRefusesASnapshotThatIsNotThereAndAModuleWithoutAny) {
  NxsimChild module("127.0.47.5", {"--serial", "SNAP-NONE"});
  ASSERT_TRUE(module.Ready());
  Outcome restore = Tavro({"restore", "127.0.47.5"});
  EXPECT_EQ(restore.code, 1) << restore.out << restore.err;
  EXPECT_NE(restore.err.find("No snapshots of"), std::string::npos) << restore.err;
  Outcome named = Tavro({"restore", "127.0.47.5", "2026-01-01T00-00-00Z"});
  EXPECT_EQ(named.code, 2) << named.out << named.err;
  for (const std::string& line : module.Received()) {
    EXPECT_EQ(line.find(",SET,"), std::string::npos) << "written: " << line;
  }
}

}  // namespace
}  // namespace tavro::testing
