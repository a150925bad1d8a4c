#include "mqtt/broker_credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tavro {
namespace {

class BrokerCredentialsFile : public testing::Test {
 protected:
  std::string Write(const std::string& text, mode_t mode) {
    std::string path = folder_ + "/creds";
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  void SetUp() override {
    char pattern[] = "/tmp/tavro_creds_XXXXXX";
    folder_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(BrokerCredentialsFile, ReadsAPrivateFile) {
  std::string error;
  auto credentials = BrokerCredentials::Read(
      Write("# broker\nusername = tavro\npassword = p=ss w#rd\n", 0600), &error);
  ASSERT_TRUE(credentials) << error;
  EXPECT_EQ(credentials->username, "tavro");
  EXPECT_EQ(credentials->password, "p=ss w#rd");
}

TEST_F(BrokerCredentialsFile, RefusesWithoutShowingTheSecret) {
  struct Case {
    std::string text;
    mode_t mode;
    const char* says;
  };
  const std::string secret = "hunter2secret";
  for (const Case& c : std::vector<Case>{
           {"username = u\npassword = " + secret + "\n", 0640, "chmod 600"},
           {"username = u\npassword = " + secret + "\n", 0604, "mode 0604"},
           {"username = u\npassword = " + secret + "\n", 0620, "group or others"},
           {"password = " + secret + "\n", 0600, "no username"},
           {"username = u\n" + secret + "\n", 0600, ":2: expected"},
           {"username = u\npasswd = " + secret + "\n", 0600, ":2: unknown key"},
           {"username = u\npassword = a\npassword = " + secret + "\n", 0600, ":3: password"}}) {
    std::string error;
    EXPECT_FALSE(BrokerCredentials::Read(Write(c.text, c.mode), &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(BrokerCredentials::Read(folder_ + "/missing", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace tavro
