// Page commands that carry more than a page ever sends: texts too long for a module command line,
// line ends and NULs that would split one command into two, and characters smuggled past the
// code page conversion. The module must receive whole, intended lines or nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/controller_session.h"
#include "link/cp1251.h"

namespace tavro::testing {
namespace {

class HostileCommands : public ControllerSession {
 protected:
  bool WaitForBatchDone() {
    return host.PumpUntil([&] { return host.CountCalls("DisplayUpdateDIV") > 0; }, 15000);
  }
};

struct CommandCase {
  std::string command;
  std::string received;  // by the module, exactly
};

TEST_F(HostileCommands, TooLongForALineSendsNothingAndWhatFitsGoesOutWhole) {
  LoopbackPeer module("127.0.0.106");
  ASSERT_TRUE(Connect("127.0.0.106"));
  const std::vector<CommandCase> cases = {
      // 61 characters and CR LF make the longest line, 63.
      {"NCS," + std::string(61, 'n'), std::string(61, 'n') + "\r\n"},
      {"NCS," + std::string(62, 'n'), ""},
      {"NCS," + std::string(5000, 'n'), ""},
      {"RTC," + std::string(53, '1'), "$NX,CLK," + std::string(53, '1') + "\r\n"},
      {"RTC," + std::string(54, '1'), ""},
      {"RTC," + std::string(200, '1'), ""},
      // No definition, and no counter request for it either.
      {"NCAT," + std::string(60, '5'), ""},
      {"ICAT,0020,1", ""},
      {"REL,1,0" + std::string(5000, 'z'), "$NX,REL,1,1\r\n"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 40));
    controller.DispatchPageCommand(c.command);
    EXPECT_EQ(ReceivedBeforeMarker(module), c.received);
  }
  EXPECT_EQ(LinkUp(), 1);
}

TEST_F(HostileCommands, LineEndsAndNulsNeverSplitACommand) {
  LoopbackPeer module("127.0.0.108");
  ASSERT_TRUE(Connect("127.0.0.108"));
  using namespace std::string_literals;
  const std::vector<CommandCase> cases = {
      {"NCS,$NX,VER\r\n$NX,DEFAULT", ""},
      {"NCS,$NX,VER\n$NX,DEFAULT", ""},
      {"NCS,$NX,VER\r$NX,DEFAULT", ""},
      {"NCS,$NX,VER\0$NX,DEFAULT"s, ""},
      {"RTC,26/12/15,10:20:30+00\r\n$NX,RST", ""},
      {"NCAT,5,SET,1,T\r\n$NX,DEFAULT", ""},
      // Where the rest of the text is not read, it is not sent either.
      {"REL,2,1\r\n$NX,RST", "$NX,REL,2,0\r\n"},
      {"ICAT,5,1\r\n$NX,RST", "$NX,CAT,5,ON\r\n"},
      {"ACAT,0\r\n$NX,RST", "$NX,CAT,OFF\r\n"},
      {"UPS\r\n$NX,RST", "$NX,PAR\r\n"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.command);
    controller.DispatchPageCommand(c.command);
    EXPECT_EQ(ReceivedBeforeMarker(module), c.received);
  }

  // An address with a line end or a NUL in it is no address: the connect page is told at once.
  for (std::string address : {"127.0.0.108\r\n"s, "127.0.0.108\0evil"s, std::string(40, '1')}) {
    SCOPED_TRACE(address);
    host.calls.clear();
    controller.DispatchPageCommand("CON," + address);
    EXPECT_EQ(
        host.calls,
        (std::vector<PageCall>{{"BadConnect", {Utf8ToCp1251("адрес модуля указан неверно")}}}));
  }
  EXPECT_EQ(module.Connections(), 1);
  EXPECT_EQ(LinkUp(), 1);
}

TEST_F(HostileCommands, ASettingsBatchWithInjectedLinesSendsOnlyItsWholeEntries) {
  LoopbackPeer module("127.0.0.109");
  ASSERT_TRUE(Connect("127.0.0.109"));
  // The injected entries take their slots but send nothing; more than 15 entries are cut off;
  // a 30-character access point name makes a 45-character line that goes out whole.
  std::string command = "SET1;PIN,1234\r\n$NX,DEFAULT;PHN1,1\n2;ANP," + std::string(30, 'a') +
                        ";HOST,h" + std::string(1, '\0') + "st;PER,1;";
  for (int i = 0; i < 20; ++i) command += "PER," + std::to_string(i) + ";";
  controller.DispatchPageCommand(command);
  ASSERT_TRUE(WaitForBatchDone());

  std::string expected = "$NX,GPRS,SET," + std::string(30, 'a') + "\r\n$NX,HTCL,PER,SET,1\r\n";
  for (int i = 0; i < 10; ++i) expected += "$NX,HTCL,PER,SET," + std::to_string(i) + "\r\n";
  expected += "$NX,PAR\r\n";
  EXPECT_EQ(ReceivedBeforeMarker(module), expected);
  // The send log holds what went out and nothing of the injected text.
  EXPECT_EQ(ReadWholeFile(folder / "NX_SEND.txt"), expected);
}

// The page's text reaches the module through the windows-1251 conversion. A sequence that is not
// the shortest UTF-8 form of its character is malformed and must not come out as that character:
// otherwise two bytes that no check on the page's side looks at become a separator or a line end
// on the host's side.
TEST(PageText, NonShortestUtf8NeverBecomesASeparatorOrALineEnd) {
  struct Overlong {
    const char* bytes;
    char would_be;
  };
  const Overlong cases[] = {
      {"\xC0\xBB", ';'},     {"\xC0\xAC", ','},      {"\xC0\x8D", '\r'},
      {"\xC0\x8A", '\n'},    {"\xC0\x80", '\0'},     {"\xC1\x81", 'A'},
      {"\xE0\x80\xBB", ';'}, {"\xE0\x80\x8D", '\r'}, {"\xF0\x80\x80\xAC", ','},
  };
  for (const Overlong& c : cases) {
    std::string text = std::string("x") + c.bytes + "y";
    SCOPED_TRACE(::testing::PrintToString(text));
    std::string converted = Utf8ToCp1251(text);
    EXPECT_EQ(converted.find(c.would_be), std::string::npos) << "became " << int(c.would_be);
  }
  // The shortest forms still convert as they should.
  EXPECT_EQ(Utf8ToCp1251("\xD0\xB8;\xE2\x84\x96"), "\xE8;\xB9");
}

}  // namespace
}  // namespace tavro::testing
