/*
 * Checks how broker credentials are read from a file: which texts parse, which permissions are
 * accepted and what the error says on refusal. Each test gets a fresh temporary folder, puts a
 * file with a chosen text and mode in it, hands the path to BrokerCredentials::Read and looks at
 * the optional result and the error string. The last test also builds access ACLs byte by byte,
 * gives files away and passes a directory that plays the part of systemd's credentials directory.
 * Where a file holds a password and is refused, the error must not repeat that password.
 */
#include "mqtt/broker_credentials.h"

#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tavro {
namespace {

class BrokerCredentialsFile : public testing::Test {
 protected:
  // Every call reuses the same path, so a later case replaces the text of an earlier one. The mode
  // is set after writing because the umask trims the mode of a new file, and truncating an
  // existing file keeps its old mode.
  std::string Write(const std::string& text, mode_t mode) {
    std::string path = folder_ + "/creds";
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/tavro_creds_XXXXXX";
    folder_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(BrokerCredentialsFile, ReadsAPrivateFile) {
  std::string error;
  // Only the first equals sign splits a line: the password keeps its own '=', its space and its
  // '#', while a line that starts with '#' is skipped.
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
  // The first three cases fail on the mode alone, and 0620 shows that write permission for the
  // group is refused too. The rest are private files with faulty text; where one line is to blame
  // its number is expected, such as :3: for the second password.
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

// The fields have the order and widths of an entry in the kernel's attribute, 2 + 2 + 4 bytes. The
// id matters for named users and groups; the other tags carry kNone.
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

// Sets a POSIX access ACL as the kernel stores it (version 2, little-endian entries); false
// where the file system keeps none.
bool SetAcl(const std::string& path, const std::vector<AclEntry>& entries) {
  std::string bytes;
  // Appends the low bytes of value, lowest first, whatever the host's byte order: put(2, 4) gives
  // 02 00 00 00. An ACL of four entries comes to 4 + 4 * 8 = 36 bytes.
  auto put = [&](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// Who may read the file besides its owner decides, and a file systemd put in the unit's own
// credentials directory is trusted as it is.
TEST_F(BrokerCredentialsFile, TrustsOnlyWhatNobodyElseCanRead) {
  constexpr uint32_t kNone = 0xffffffff;
  constexpr uint32_t kStranger = 12345;
  const uint32_t me = ::geteuid();
  const std::string text = "username = u\npassword = hunter2secret\n";
  const std::string systemd = folder_ + "/credentials";
  ::mkdir(systemd.c_str(), 0700);
  std::string outside = folder_ + "/outside";
  std::ofstream(outside) << text;
  ::chmod(outside.c_str(), 0644);
  ::symlink(outside.c_str(), (systemd + "/link").c_str());
  // The kernel rejects entries out of order: owner, named users, owning group, named groups, mask,
  // others. Hence the two passes over named, which let a case list users and groups in any order.
  // The mask caps the named entries and the owning group: under mask 0 a named user's 6 comes to 6
  // & 0 = 0, so nobody else can read the file.
  auto acl = [&](uint16_t group_perm, std::vector<AclEntry> named, uint16_t mask) {
    std::vector<AclEntry> entries{{ACL_USER_OBJ, 6, kNone}};
    for (const AclEntry& entry : named) {
      if (entry.tag == ACL_USER) entries.push_back(entry);
    }
    entries.push_back({ACL_GROUP_OBJ, group_perm, kNone});
    for (const AclEntry& entry : named) {
      if (entry.tag == ACL_GROUP) entries.push_back(entry);
    }
    entries.push_back({ACL_MASK, mask, kNone});
    entries.push_back({ACL_OTHER, 0, kNone});
    return entries;
  };
  struct Case {
    const char* what;
    std::string file;  // in the folder, or a path below the credentials directory
    mode_t mode;
    std::optional<std::vector<AclEntry>> acl;
    std::optional<uid_t> owner;
    const char* refusal;  // null: read
  };
  for (const Case& c : std::vector<Case>{
           {"owner only", "creds", 0600, {}, {}, nullptr},
           {"owner read only", "creds", 0400, {}, {}, nullptr},
           {"group read", "creds", 0640, {}, {}, "(the group, mode 0640)"},
           {"others read", "creds", 0604, {}, {}, "(others, mode 0604)"},
           {"ACL for the running user", "creds", 0600, acl(0, {{ACL_USER, 4, me}}, 4), {}, nullptr},
           {"ACL for another user",
            "creds",
            0600,
            acl(0, {{ACL_USER, 4, kStranger}}, 4),
            {},
            "user 12345 (ACL)"},
           {"ACL for a group",
            "creds",
            0600,
            acl(0, {{ACL_GROUP, 4, kStranger}}, 4),
            {},
            "group 12345 (ACL)"},
           {"ACL for the owning group", "creds", 0600, acl(4, {}, 4), {}, "the group"},
           {"ACL entries the mask shuts out",
            "creds",
            0600,
            acl(4, {{ACL_USER, 6, kStranger}, {ACL_GROUP, 4, kStranger}}, 0),
            {},
            nullptr},
           {"owned by a stranger", "creds", 0600, {}, kStranger, "owned by user 12345"},
           {"systemd's own, 0440 with an ACL",
            "credentials/mqtt",
            0440,
            acl(4, {{ACL_USER, 4, kStranger}}, 4),
            {},
            nullptr},
           {"systemd's own, group and others may read", "credentials/mqtt", 0644, {}, {}, nullptr},
           {"a link out of the credentials directory",
            "credentials/link",
            0,
            {},
            {},
            "cannot open"},
           {"a way out of the credentials directory",
            "credentials/../outside",
            0,
            {},
            {},
            "(others, mode 0644)"}}) {
    std::string path = folder_ + "/" + c.file;
    // Mode 0 marks the two cases whose target was set up before the loop; writing here would
    // replace the link or the outside file.
    if (c.mode != 0) {
      // Starting from a new file matters: a truncated one would keep the ACL and owner of the case
      // before, and without root the 0400 file could not be opened for writing.
      std::filesystem::remove(path);
      std::ofstream(path) << text;
      ::chmod(path.c_str(), c.mode);
      // The ACL has to follow chmod, which would otherwise overwrite its mask. Setting it also
      // rewrites the mode bits: with mask 4 a 0600 file becomes 0640. The skip ends the whole
      // test, not just this case.
      if (c.acl && !SetAcl(path, *c.acl)) GTEST_SKIP() << "no POSIX ACLs on " << folder_;
      if (c.owner && ::chown(path.c_str(), *c.owner, static_cast<gid_t>(-1)) != 0) {
        continue;  // not root: a file cannot be given away
      }
    }
    std::string error;
    std::optional<BrokerCredentials> read = BrokerCredentials::Read(path, systemd, &error);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(read) << c.what << ": " << error;
    } else {
      EXPECT_FALSE(read) << c.what;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
    }
    EXPECT_EQ(error.find("hunter2secret"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tavro
