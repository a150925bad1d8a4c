#include "page/page_command_address.h"

#include <gtest/gtest.h>

#include "link/cp1251.h"

namespace tavro {
namespace {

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
    ASSERT_EQ(command.has_value(), c.is_command);
    if (c.is_command) {
      EXPECT_EQ(Cp1251ToUtf8(*command), c.command_utf8);
    }
  }
}

TEST(PageCommandAddress, HandsTheModuleWindows1251Bytes) {
  auto command = PageCommandFromAddress("app:NCS,%D0%AF");  // Я
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command, std::string("NCS,\xDF"));
  // A letter that windows-1251 cannot write becomes "?", never a stray byte.
  EXPECT_EQ(*PageCommandFromAddress("app:NCS,%E4%B8%AD"), "NCS,?");
}

}  // namespace
}  // namespace tavro
