// A working folder where the program cannot create its files. As root, permission bits stop
// nothing, so the folder is made unusable in ways that hold for everyone: it is a regular file
// (ENOTDIR), or it does not exist (ENOENT).

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixture/controller_session.h"

namespace tavro::testing {
namespace {

class UnwritableFolder : public ControllerSession {
 protected:
  // Paths no file can be created in.
  std::vector<std::string> Unusable() {
    fs::path file = folder / "a_file";
    std::ofstream(file) << "not a folder";
    return {(file / "logs").string(), (folder / "missing" / "logs").string()};
  }
  // Nothing was created anywhere in the session folder but the file made above.
  size_t FilesInFolder() const {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) ++n;
    return n;
  }
};

TEST_F(UnwritableFolder, NoDebugLogGivesTheBoxAndTheSessionRunsWithoutTheTimer) {
  LoopbackPeer module("127.0.0.110");
  for (const std::string& where : Unusable()) {
    SCOPED_TRACE(where);
    link.SetLogFolder(where);
    host.boxes.clear();
    ASSERT_TRUE(Connect("127.0.0.110"));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Can't create DBG fileA!");
    EXPECT_EQ(host.boxes[0].caption, "Error");
    EXPECT_EQ(host.boxes[0].icon, BoxIcon::kError);
    EXPECT_FALSE(host.timer_running);
    EXPECT_EQ(link.DebugLogOpen(), false);
    // The receiver fills the record all the same, and the session ends cleanly.
    ASSERT_TRUE(module.Send("#S,7,0,0,0\r\n#PIN,1234\r\n"));
    EXPECT_TRUE(WaitForCalls(7));
    controller.DispatchPageCommand("NAV,1");
    EXPECT_TRUE(module.WaitForClose());
    EXPECT_EQ(host.pages.back(), kConnectPage);
    EXPECT_EQ(FilesInFolder(), 1u);
  }
}

TEST_F(UnwritableFolder, NoSendLogStillSendsTheWholeBatch) {
  LoopbackPeer module("127.0.0.112");
  ASSERT_TRUE(Connect("127.0.0.112"));
  size_t received = 0;
  for (const std::string& where : Unusable()) {
    SCOPED_TRACE(where);
    controller.settings_batch().SetSendLogFolder(where);
    host.calls.clear();
    controller.DispatchPageCommand("SET1;PIN,4321;ANP,internet;");
    ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("DisplayUpdateDIV") > 0; }, 10000));
    EXPECT_EQ(host.calls, (std::vector<PageCall>{{"DisplayUpdateDIV", {"0"}},
                                                 {"OLE_BatchDone", {"2", "2"}}}));
    const std::string all = module.Received();
    EXPECT_EQ(all.substr(received), "$NX,PIN,SET,4321\r\n$NX,GPRS,SET,internet\r\n$NX,PAR\r\n");
    received = all.size();
  }
  // Only the debug log of the session and the file made above are in the folder.
  EXPECT_EQ(FilesInFolder(), 2u);
  EXPECT_FALSE(fs::exists(folder / "NX_SEND.txt"));
}

}  // namespace
}  // namespace tavro::testing
