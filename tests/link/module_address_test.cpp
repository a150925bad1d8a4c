// The one rule by which the window, tavroctl, the bridge and the pages take a module's address.

#include "link/module_address.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

TEST(ModuleAddress, OneRuleForEveryFrontEnd) {
  struct Case {
    std::string text;
    bool taken;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"192.168.0.101", true, "192.168.0.101", 2424},
      {"127.0.0.5:2425", true, "127.0.0.5", 2425},
      {"module-3.example.net", true, "module-3.example.net", 2424},
      {std::string(31, 'a'), true, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 2424},
      {std::string(32, 'a'), false, "", 0},  // longer than the connect page's field
      {"", false, "", 0},
      {":2424", false, "", 0},
      {"127.0.0.5:0", false, "", 0},
      {"127.0.0.5:65536", false, "", 0},
      {"127.0.0.5:24x", false, "", 0},
      {"127.0.0.5:", false, "", 0},
      {"my module", false, "", 0},  // a blank: no host has one
      {"a,b", false, "", 0},        // the module's field separator
      {"a;b", false, "", 0},        // the forms' entry separator
      {"a\tb", false, "", 0},       // a control character no line may carry
      {"127.0.0.5\r\n", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ModuleAddress> address = ParseModuleAddress(c.text);
    ASSERT_EQ(address.has_value(), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

}  // namespace
}  // namespace tavro
