/*
 * Checks the path from a page address to a command: an address is accepted by its "app:" start and
 * percent-decoded into windows-1251 text, and such a text is then split into a code and its
 * arguments. The decoder is also checked alone, because forms read "+" differently from addresses.
 * The tests call the functions directly, so they need no session and no module.
 */
#include "page/page_command.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "link/cp1251.h"

namespace tavro {
namespace {

// command_utf8 is compared only when is_command is true; in the refused rows it is just a filler.
struct AddressCase {
  const char* address;
  bool is_command;
  const char* command_utf8;
};

TEST(PageCommandAddress, TakesAppAddressesInAnyCaseAndDecodesOnce) {
  const AddressCase cases[] = {
      {"app:REL,1,0", true, "REL,1,0"},
      {"APP:REL,1,0", true, "REL,1,0"},
      {"App:UCT", true, "UCT"},
      {"app:", true, ""},
      {"app", false, ""},
      {"ap", false, ""},
      {"", false, ""},
      {"tavro://store/3001", false, ""},
      {"about:blank", false, ""},
      {"apps:REL,1,0", false, ""},
      // Blanks and non-Latin letters arrive percent-encoded and are decoded exactly once.
      {"app:NCS,AT%20INFO", true, "NCS,AT INFO"},
      {"app:NCS,%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82", true, "NCS,привет"},
      {"app:NCS,100%2541", true, "NCS,100%41"},
      // A "%" that starts no escape stays as it is.
      {"app:NCS,50%", true, "NCS,50%"},
      {"app:NCS,%G1%4", true, "NCS,%G1%4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto command = PageCommandFromAddress(c.address);
    // An ASSERT, not an EXPECT: it leaves the test before an empty optional could be dereferenced
    // below.
    ASSERT_EQ(command.has_value(), c.is_command);
    if (c.is_command) {
      EXPECT_EQ(Cp1251ToUtf8(*command), c.command_utf8);
    }
  }
}

TEST(PageCommandAddress, HandsTheModuleWindows1251Bytes) {
  auto command = PageCommandFromAddress("app:NCS,%D0%AF");  // Я
  ASSERT_TRUE(command.has_value());
  // Я is two bytes in UTF-8, D0 AF, but the single byte DF in windows-1251, so the whole command
  // is five bytes long.
  EXPECT_EQ(*command, std::string("NCS,\xDF"));
  // A letter that windows-1251 cannot write becomes "?", never a stray byte.
  EXPECT_EQ(*PageCommandFromAddress("app:NCS,%E4%B8%AD"), "NCS,?");
}

TEST(PageCommand, IsReadOnceIntoItsCodeAndArguments) {
  struct Case {
    const char* text;
    PageCommandCode code;
    const char* arguments;
  };
  for (const Case& c : {
           Case{"CON,127.0.0.1:3001", PageCommandCode::kConnect, "127.0.0.1:3001"},
           Case{"SET1;PIN,1234;", PageCommandCode::kSettings, "PIN,1234;"},
           Case{"SET2;GTW,192.168.0.1;", PageCommandCode::kSettings, "GTW,192.168.0.1;"},
           Case{"REL,1,0", PageCommandCode::kRelay, "1,0"},
           Case{"UCTX", PageCommandCode::kAskTable, "X"},
           Case{"NCS,$NX,VER", PageCommandCode::kTerminal, "$NX,VER"},
           Case{"ICAT,5,1", PageCommandCode::kSlotAction, "5,1"},
           Case{"RCN", PageCommandCode::kReconnect, ""},
           // Codes are case-sensitive, and a code needs all of its characters.
           Case{"rel,1,0", PageCommandCode::kUnknown, "rel,1,0"},
           Case{"SET1", PageCommandCode::kUnknown, "SET1"},
           Case{"RST", PageCommandCode::kUnknown, "RST"},
           Case{"", PageCommandCode::kUnknown, ""},
       }) {
    SCOPED_TRACE(c.text);
    const PageCommand command = ReadPageCommand(c.text);
    EXPECT_EQ(command.code, c.code);
    // Arguments are what follows the code: "UCTX" leaves "X" after three letters, "SET1;PIN,1234;"
    // leaves "PIN,1234;" after five characters. An unknown text has no code to cut off, so all of
    // it comes back.
    EXPECT_EQ(command.arguments(), c.arguments);
    EXPECT_EQ(command.text, c.text);
    EXPECT_EQ(command.ConnectAddress().has_value(), c.code == PageCommandCode::kConnect);
  }
}

TEST(PageCommand, OneDecoderForAddressesAndForms) {
  // "+" is an ordinary character by default; only plus_is_space turns it into a blank.
  EXPECT_EQ(PercentDecode("a+b%20c"), "a+b c");
  EXPECT_EQ(PercentDecode("a+b%20c", /*plus_is_space=*/true), "a b c");
  EXPECT_EQ(PercentDecode("%2B+", /*plus_is_space=*/true), "+ ");  // an escaped plus stays one
  EXPECT_EQ(PercentDecode("%zz%4", true), "%zz%4");
}

}  // namespace
}  // namespace tavro
