// The kept snapshots of a module's settings: where and how they are written, which are kept,
// how one is found again, and what a snapshot taken before a settings batch holds.

#include "config/snapshot_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config/config_file.h"
#include "config/snapshot_keeper.h"
#include "config_samples.h"
#include "fixture/whole_file.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

// Exercises the snapshot store on a real temporary folder, from a single kept file up to the
// keeper that decides when to keep one. Tests with this fixture write through the store, list the
// entries oldest first and read them back; the plain tests check the pure helpers for names,
// times, lookup and differences. The keeper tests feed a simulated module's replies through the
// parser into a recorder, because the keeper takes its configuration from there. A snapshot needs
// the event table to have been read first.
class SnapshotFolder : public ::testing::Test {
 protected:
  // The clock count and the test name make the parent folder unique to this run and test. The
  // snapshot folder itself is not created here: the store has to make it, and one test checks that
  // it stays absent.
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
    folder = fs::temp_directory_path() /
             ("snapshot_store_" + std::to_string(run) + "_" + test->name()) / "snapshots";
    fs::remove_all(folder.parent_path());
  }
  void TearDown() override { fs::remove_all(folder.parent_path()); }

  // The serial number stays that of RichConfig, so all these configurations land in the same
  // module's folder and differ just in access point name and time.
  static ModuleConfig Config(const std::string& apn, const std::string& at) {
    ModuleConfig config = RichConfig();
    config.secrets.reset();
    config.gsm_gprs.apn = apn;
    config.saved_at = at;
    return config;
  }

  // Uses EXPECT because googletest's ASSERT macros return without a value and so do not compile in
  // a function that returns a string.
  std::string Keep(const SnapshotStore& store, const ModuleConfig& config) {
    std::string name, error;
    EXPECT_TRUE(store.Keep(config, &name, &error)) << error;
    return name;
  }

  fs::path folder;
};

TEST_F(SnapshotFolder, ASnapshotIsAConfigurationFileInAPrivateFolderPerSerial) {
  SnapshotStore store(folder);
  ModuleConfig config = Config("one.example", "2026-12-16T17:55:01Z");
  // The name is the saved time with its colons turned into dashes, since Windows does not allow a
  // colon in a file name.
  EXPECT_EQ(Keep(store, config), "2026-12-16T17-55-01Z");
  const fs::path file = folder / config.serial_number / "2026-12-16T17-55-01Z.json";
  ConfigReadResult read = ReadConfigFile(file.string());
  ASSERT_TRUE(read.ok()) << read.Message();
  EXPECT_EQ(*read.config, config);
#ifndef _WIN32
  // The store must narrow both levels it creates to mode 0700, whatever the umask. Windows has no
  // such owner and group bits, so the check is left out there.
  for (const fs::path& made : {folder, folder / config.serial_number}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "a snapshot without secrets is the owner's alone as well";
#endif
  ASSERT_EQ(store.List(config.serial_number).size(), 1u);
  EXPECT_TRUE(store.List("another").empty());
}

TEST_F(SnapshotFolder, TheSameSettingsAreNotKeptTwiceAndChangesWithinASecondKeepTheirOrder) {
  SnapshotStore store(folder);
  const std::string first = Keep(store, Config("one.example", "2026-12-16T17:55:01Z"));
  // The later time alone does not count as a change: the store returns the name of the snapshot it
  // already has.
  EXPECT_EQ(Keep(store, Config("one.example", "2026-12-16T17:58:00Z")), first)
      << "nothing changed since the newest snapshot";
  const std::string second = Keep(store, Config("two.example", "2026-12-16T17:58:00Z"));
  // Same second as the second snapshot but other settings, so the name has to differ and still
  // sort after it.
  const std::string third = Keep(store, Config("three.example", "2026-12-16T17:58:00Z"));
  std::vector<SnapshotEntry> entries = store.List(RichConfig().serial_number);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, first);
  EXPECT_EQ(entries[1].name, second);
  EXPECT_EQ(entries[2].name, third);
  EXPECT_NE(second, third);
}

TEST_F(SnapshotFolder, OnlyTheNewestAreKept) {
  SnapshotStore store(folder);
  const size_t total = SnapshotStore::kKeptPerModule + 3;
  // Minute i of December: i = 1500 gives day 02, 01:00. Times rise with i and each access point
  // name is new, so no snapshot is skipped as a duplicate.
  for (size_t i = 0; i < total; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-12-%02zuT%02zu:%02zu:00Z", 1 + i / 60 / 24, i / 60 % 24,
                  i % 60);
    Keep(store, Config("apn" + std::to_string(i) + ".example", at));
  }
  std::vector<SnapshotEntry> entries = store.List(RichConfig().serial_number);
  ASSERT_EQ(entries.size(), SnapshotStore::kKeptPerModule);
  // Three more than the limit were kept, so apn0 to apn2 are gone and the front entry is apn3.
  ConfigReadResult oldest = ReadSnapshot(entries.front());
  ASSERT_TRUE(oldest.ok());
  EXPECT_EQ(oldest.config->gsm_gprs.apn, "apn3.example");
}

TEST(SnapshotStore, ASerialNumberBecomesOneHarmlessFolderName) {
  // Each replaced character becomes one underscore, so "../../etc" turns into six underscores and
  // "etc". No dot or separator is left to lead out of the snapshot folder, and an empty serial
  // still gets a folder name.
  const struct {
    const char* serial;
    const char* folder;
  } cases[] = {{"CL40-100482", "CL40-100482"},
               {"../../etc", "______etc"},
               {"a/b\\c:d", "a_b_c_d"},
               {"", "module"},
               {"..", "__"}};
  for (const auto& c : cases) EXPECT_EQ(SnapshotStore::FolderName(c.serial), c.folder) << c.serial;
}

TEST(SnapshotStore, ASnapshotIsFoundByItsNameOrItsNumberFromTheNewest) {
  const std::vector<SnapshotEntry> entries = {
      {"2026-12-16T10-00-00Z", {}}, {"2026-12-16T11-00-00Z", {}}, {"2026-12-16T12-00-00Z", {}}};
  // Numbers count back from the newest, which is last in the list: "1" is index 2 and "3" is index
  // 0. A number must be whole and in range, and a name must match in full, so a bare date finds
  // nothing.
  const struct {
    const char* wanted;
    int index;  // -1: none
  } cases[] = {{"1", 2},   {"3", 0}, {"2026-12-16T11-00-00Z", 1}, {"0", -1}, {"4", -1}, {"1x", -1},
               {"-1", -1}, {"", -1}, {"2026-12-16", -1}};
  for (const auto& c : cases) {
    const SnapshotEntry* found = FindSnapshot(entries, c.wanted);
    if (c.index < 0) {
      EXPECT_EQ(found, nullptr) << c.wanted;
    } else {
      // The result points into the caller's vector, so it is valid only as long as that vector is
      // left unchanged.
      EXPECT_EQ(found, &entries[c.index]) << c.wanted;
    }
  }
}

TEST(SnapshotStore, ChangedValuesNameEachChangeAndNeverShowASecret) {
  ModuleConfig before = RichConfig();
  ModuleConfig after = before;
  after.gsm_gprs.apn = "other.example";
  after.network.gateway = "10.1.1.1";
  // Index 3 is slot 4, as slots are numbered from 1 in the texts.
  after.event_slots[3] = {};
  after.secrets->sim_pin = "9999";
  std::vector<std::string> changes = ChangedValues(before, after);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0], "GPRS APN: \"" + before.gsm_gprs.apn + "\" -> \"other.example\"");
  EXPECT_EQ(changes[1], "Gateway: \"" + before.network.gateway + "\" -> \"10.1.1.1\"");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(changes[2].rfind("Slot 4: \"", 0), 0u) << changes[2];
  EXPECT_NE(changes[2].find("\"free\""), std::string::npos) << changes[2];
  EXPECT_EQ(changes[3], "SIM PIN: \"****\" -> \"****\"");

  // A snapshot without secrets says nothing of them.
  before.secrets.reset();
  // The other side still holds its secrets; with one side missing them the PIN is not compared,
  // and three of the four changes remain.
  EXPECT_EQ(ChangedValues(before, after).size(), 3u);
}

TEST(SnapshotStore, ATimeAsAConfigurationWritesItIsReadBackToTheMillisecond) {
  EXPECT_EQ(ConfigTimeMs("1970-01-01T00:00:00Z"), 0);
  // The 64-bit factor comes first because the product does not fit in 32 bits.
  EXPECT_EQ(ConfigTimeMs("2026-12-16T17:55:01Z"), int64_t{1797443701} * 1000);
  for (const char* bad : {"", "2026-12-16 17:55:01", "2026-12-16T17:55:01", "2026-02-30T00:00:00Z",
                          "2026-12-16T24:00:00Z", "2026-12-16T17:55:01Zx"}) {
    // Tests for an absent result, not for zero: the epoch above is a valid time whose value is 0.
    EXPECT_FALSE(ConfigTimeMs(bad)) << bad;
  }
}

// Each change is marked at the time its snapshot was kept, with what differs in the next one
// (or in the module now); a change that changed nothing is no mark.
TEST_F(SnapshotFolder, TheHistoryMarksEachChangeWithWhatChanged) {
  SnapshotStore store(folder);
  Keep(store, Config("one.example", "2026-12-16T10:00:00Z"));
  Keep(store, Config("two.example", "2026-12-16T11:00:00Z"));
  // The empty time differs from that of the snapshots, yet the last mark must list the gateway
  // alone: the saved time is no setting.
  ModuleConfig now = Config("two.example", "");
  now.network.gateway = "10.9.9.9";
  const std::vector<SnapshotEntry> entries = store.List(now.serial_number);
  ASSERT_EQ(entries.size(), 2u);

  std::vector<SettingsChangeMark> marks = SettingsChangeMarks(entries, now);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].time_ms, *ConfigTimeMs("2026-12-16T10:00:00Z"));
  EXPECT_EQ(marks[0].changes,
            std::vector<std::string>{"GPRS APN: \"one.example\" -> \"two.example\""});
  EXPECT_EQ(marks[1].time_ms, *ConfigTimeMs("2026-12-16T11:00:00Z"));
  ASSERT_EQ(marks[1].changes.size(), 1u);
  EXPECT_EQ(marks[1].changes[0].rfind("Gateway: ", 0), 0u) << marks[1].changes[0];

  // The module not read yet: the newest change is marked without its words.
  marks = SettingsChangeMarks(entries, std::nullopt);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_TRUE(marks[1].changes.empty());
  // The module holds what the newest snapshot holds: that batch changed nothing.
  EXPECT_EQ(SettingsChangeMarks(entries, Config("two.example", "")).size(), 1u);
}

// A recorder that has heard a whole reading of the simulated module.
std::shared_ptr<ConfigRecorder> RecorderOf(ModuleModel& module, bool table) {
  auto recorder = std::make_shared<ConfigRecorder>();
  recorder->OnSessionStarted("127.0.47.200");
  DeviceState state;
  std::vector<std::string> replies = module.ParameterReplies();
  for (const std::string& reply : module.StatusReplies()) replies.push_back(reply);
  // Leaving the table and counters out gives a recorder with an incomplete reading, the case in
  // which the keeper must refuse.
  if (table) {
    for (const std::string& reply : module.TableReplies()) replies.push_back(reply);
    for (const std::string& reply : module.CounterReplies()) replies.push_back(reply);
  }
  for (const std::string& reply : replies) {
    // The model's replies come without a line ending. The parser updates the state first, because
    // the recorder is handed the line together with the state it led to.
    const std::string line = reply + "\r\n";
    ReplyParser::ApplyReply(line.c_str(), state);
    recorder->OnLineReceived(line, state);
  }
  return recorder;
}

TEST_F(SnapshotFolder, AKeeperKeepsTheSecretsOnlyBeforeAFileWritesThem) {
  ModuleModel module = MakeModule();
  const std::vector<std::string> no_secret = {"$NX,GPRS,SET,a.example\r\n"};
  const std::vector<std::string> with_pin = {"$NX,GPRS,SET,a.example\r\n", "$NX,PIN,SET,2468\r\n"};
  const std::vector<std::string> with_password = {"$NX,PAS,SET,secret\r\n"};
  const struct {
    const char* what;
    SettingsChange change;
    bool secrets;
  } cases[] = {
      {"the forms' PIN",
       {.prepared = false, .entries = "PIN,2468;GTW,10.0.0.1", .lines = nullptr},
       false},
      {"a file without secrets", {.prepared = true, .entries = {}, .lines = &no_secret}, false},
      {"a file with the PIN", {.prepared = true, .entries = {}, .lines = &with_pin}, true},
      {"a file with the password",
       {.prepared = true, .entries = {}, .lines = &with_password},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case takes the same module's settings, so an older snapshot would spoil the count of
    // one entry expected below.
    fs::remove_all(folder);
    SnapshotKeeper keeper(RecorderOf(module, true), SnapshotStore(folder));
    EXPECT_EQ(SnapshotKeeper::WritesFileSecrets(c.change), c.secrets);
    keeper.BeforeSettingsChange(c.change);
    SnapshotKeeper::Outcome kept = keeper.last();
    ASSERT_TRUE(kept.kept) << kept.problem;
    std::vector<SnapshotEntry> entries = keeper.store().List(kept.serial);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, kept.name);
    ConfigReadResult read = ReadSnapshot(entries[0]);
    ASSERT_TRUE(read.ok()) << read.Message();
    EXPECT_EQ(read.config->secrets.has_value(), c.secrets);
    // Looks at the raw text too, so a PIN written to disk is noticed even if the reader passed
    // over it.
    const bool pin_in_file =
        ReadWholeFile(entries[0].path).find("\"sim_pin\"") != std::string::npos;
    EXPECT_EQ(pin_in_file, c.secrets);
    ModuleConfig expected = ConfigOfModule(module, c.secrets);
    // The keeper stamps its own time, which the test cannot foresee, so it is copied before
    // comparing the rest.
    expected.saved_at = read.config->saved_at;
    EXPECT_EQ(*read.config, expected);
  }
}

TEST_F(SnapshotFolder, AKeeperKeepsNothingBeforeTheTableHasBeenRead) {
  ModuleModel module = MakeModule();
  SnapshotKeeper keeper(RecorderOf(module, false), SnapshotStore(folder));
  keeper.BeforeSettingsChange({.prepared = false, .entries = "GTW,10.0.0.1", .lines = nullptr});
  EXPECT_FALSE(keeper.last().kept);
  EXPECT_NE(keeper.last().problem.find("had not been read"), std::string::npos);
  // The refusal comes before any writing: not even the folder is made.
  EXPECT_FALSE(fs::exists(folder));
}

// A raw line (the terminal of tavroctl send, the bridge's raw/send) keeps a snapshot only when
// it changes what a configuration file holds.
TEST(RawSettingsLine, IsToldFromLinesThatOnlyAskOrSwitch) {
  // The word SET is not the test: a table row sent without it, DEFAULT and INIT count as changes,
  // while GET, a relay switch and the clock do not. The "$NX," prefix is required.
  const struct {
    const char* line;
    bool changes;
  } cases[] = {
      {"$NX,GPRS,SET,internet.example\r\n", true},
      {"$NX,PIN,SET,1234\r\n", true},
      {"$NX,CAT,1,1,2,0,1,0,0,0,0,0,0,0,0,0\r\n", true},
      {"$NX,DEFAULT\r\n", true},
      {"$NX,INIT,1\r\n", true},
      {"$NX,CAT,GET\r\n", false},
      {"$NX,GPRS,GET\r\n", false},
      {"$NX,REL,1,1\r\n", false},
      {"$NX,CLK,16.12.26 22:00:00\r\n", false},
      {"GPRS,SET,internet.example\r\n", false},  // not a module command
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SnapshotKeeper::ChangesSettings(c.line), c.changes) << c.line;
  }
}

}  // namespace
}  // namespace tavro::testing
