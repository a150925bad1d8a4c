// Configuration files on disk: who may read them, and that a failed save leaves the old file.

#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config_samples.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

// Saves configurations into a temporary folder and checks what is then on the disk: modes, content
// and the number of entries left. SetUp clears the umask of the whole process, so the modes seen
// are those WriteConfigFile asked for, and TearDown has to put it back for the tests that follow.
// Mode and Read look at the files without using the reader under test.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tavro_config_file_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
#ifndef _WIN32
    // With no umask, the mode a file is created with is the mode it has.
    old_umask_ = ::umask(0);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    ::umask(old_umask_);
#endif
    fs::remove_all(folder_);
  }

  static unsigned Mode(const fs::path& path) {
#ifdef _WIN32
    (void)path;
    // The tests that compare modes skip themselves on Windows, so this value is not compared
    // there.
    return 0;
#else
    // Zeroed, so that a failed stat gives mode 0 and not a random one.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    return info.st_mode & 07777;
#endif
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
#ifndef _WIN32
  mode_t old_umask_ = 022;
#endif
};

TEST_F(ConfigFile, AFileWithSecretsIsTheOwnersAloneOthersFollowTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files take their folder's permissions, not a mode";
#endif
  fs::path with = folder_ / "with.json", without = folder_ / "without.json";
  ModuleConfig config = RichConfig();
  std::string error;
  ASSERT_TRUE(WriteConfigFile(with.string(), config, &error)) << error;
  config.secrets.reset();
  ASSERT_TRUE(WriteConfigFile(without.string(), config, &error)) << error;
  // Read and write for the owner alone even though the umask would allow more; without secrets the
  // file gets the usual 0666, which a real umask such as 022 would cut to 0644.
  EXPECT_EQ(Mode(with), 0600u);
  EXPECT_EQ(Mode(without), 0666u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(ConfigFile, SavingSecretsOverAnOpenFileGivesANewFileTheOwnersAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files take their folder's permissions, not a mode";
#endif
  fs::path path = folder_ / "module.json";
  { std::ofstream(path) << "old"; }
  // Writing into the existing file would keep its 0777, so the 0600 expected below needs more than
  // new content.
  fs::permissions(path, fs::perms::all);
  ASSERT_EQ(Mode(path), 0777u);
  std::string error;
  ASSERT_TRUE(WriteConfigFile(path.string(), RichConfig(), &error)) << error;
  EXPECT_EQ(Mode(path), 0600u);
  ConfigReadResult read = ReadConfigFile(path.string());
  ASSERT_TRUE(read.ok()) << read.Message();
  EXPECT_EQ(*read.config, RichConfig());
}

TEST_F(ConfigFile, AFailedSaveLeavesWhatWasThereAndNoPartOfTheNewFile) {
  // The new file is complete before it takes the name; here the name cannot be taken.
  fs::path taken = folder_ / "module.json";
  // A folder that is not empty holds the wanted name, so no file can be renamed over it.
  fs::create_directories(taken);
  { std::ofstream(taken / "inside") << "kept"; }
  std::string error;
  EXPECT_FALSE(WriteConfigFile(taken.string(), RichConfig(), &error));
  EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
  EXPECT_EQ(Read(taken / "inside"), "kept");
  // Only that folder is left; a temporary file that was not removed would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  // Here the failure comes earlier: with no parent folder the new file cannot even be started,
  // hence the other message.
  EXPECT_FALSE(
      WriteConfigFile((folder_ / "no_such_folder" / "module.json").string(), RichConfig(), &error));
  EXPECT_NE(error.find("cannot be created"), std::string::npos) << error;
}

TEST_F(ConfigFile, ASavedFileIsPrettyPrintedUtf8EndingWithALineEnd) {
  fs::path path = folder_ / "module.json";
  std::string error;
  ASSERT_TRUE(WriteConfigFile(path.string(), RichConfig(), &error)) << error;
  std::string text = Read(path);
  EXPECT_EQ(text, ConfigToJson(RichConfig()));
  // 42 characters reach just past the closing quote of the format's name.
  EXPECT_EQ(text.substr(0, 42), "{\n  \"format\": \"tavro-module-configuration\"");
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace tavro::testing
