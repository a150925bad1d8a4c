/*
 * Table-driven checks of what the browser server accepts before it answers: the text of its listen
 * address, the Host and Origin of a request, and the paths of its file store. The parsed or given
 * ListenAddress is the reference that host and origin are compared with. The store is looked up by
 * exact path, and the security policy is computed from the page found there. The tests share no
 * state and can run in any order.
 */
#include "web/request_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "web/served_store.h"

namespace tavro::web {
namespace {

TEST(ListenAddress, TakesLoopbackAndOtherAddressesAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool parsed;
    const char* shown;
    bool loopback;
  };
  for (const Case& c :
       {Case{"127.0.0.1", true, "127.0.0.1:8424", true},
        Case{"127.0.36.9:9000", true, "127.0.36.9:9000", true},
        Case{"localhost:81", true, "127.0.0.1:81", true},
        Case{"192.168.1.5:8424", true, "192.168.1.5:8424", false},
        Case{"0.0.0.0:8424", true, "0.0.0.0:8424", false}, Case{"127.0.0.1:0", false, "", false},
        Case{"127.0.0.1:65536", false, "", false}, Case{"127.0.0.1:", false, "", false},
        Case{"example.com:80", false, "", false}, Case{"", false, "", false}}) {
    std::string error;
    auto listen = ListenAddress::Parse(c.text, &error);
    ASSERT_EQ(listen.has_value(), c.parsed) << c.text;
    if (!listen) {
      EXPECT_FALSE(error.empty()) << c.text;
      // A refused row has no address to look at; reading the empty optional below would be
      // undefined.
      continue;
    }
    EXPECT_EQ(listen->ToString(), c.shown);
    EXPECT_EQ(listen->IsLoopback(), c.loopback) << c.text;
  }
}

TEST(RequestGuard, OnlyTheServersOwnNamesAndPagesGetThrough) {
  const ListenAddress listen{"127.0.36.1", 8424};
  struct Case {
    const char* host;
    bool allowed;
  };
  for (const Case& c :
       {Case{"127.0.36.1:8424", true}, Case{"localhost:8424", true}, Case{"LocalHost:8424", true},
        Case{"127.0.36.1", false}, Case{"127.0.36.1:8425", false}, Case{"127.0.0.1:8424", false},
        Case{"rebound.example:8424", false}, Case{"localhost.evil:8424", false},
        Case{"127.0.36.1:8424:8424", false}, Case{"", false}}) {
    EXPECT_EQ(HostAllowed(c.host, listen), c.allowed) << c.host;
    EXPECT_EQ(OriginAllowed(std::string("http://") + c.host, listen), c.allowed) << c.host;
  }
  // An origin is compared whole, so another scheme or a trailing slash is enough to refuse it.
  // Browsers send "null" for opaque origins such as sandboxed frames.
  for (const char* origin : {"https://127.0.36.1:8424", "null", "", "http://127.0.36.1:8424/",
                             "file://", "http://evil.example"}) {
    EXPECT_FALSE(OriginAllowed(origin, listen)) << origin;
  }
}

TEST(ServedStore, ThePagesCarryTheHostScriptAndAPolicyThatAllowsOnlyTheirOwnScripts) {
  const ServedFile* connect = FindServedFile("/");
  const ServedFile* main_page = FindServedFile("/main");
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(main_page, nullptr);
  for (const ServedFile* page : {connect, main_page}) {
    EXPECT_NE(page->body.find("<script src=\"/tavro-host.js\"></script>"), std::string::npos);
    std::string policy = ContentSecurityPolicy(*page);
    EXPECT_NE(policy.find("script-src 'self' 'unsafe-hashes' 'sha256-"), std::string::npos);
    size_t scripts = policy.find("script-src");
    // Cuts out the script-src directive alone, up to its semicolon, so that sources allowed by
    // other directives don't affect the two checks below.
    std::string script_sources = policy.substr(scripts, policy.find(';', scripts) - scripts);
    EXPECT_EQ(script_sources.find("unsafe-inline"), std::string::npos) << policy;
    EXPECT_EQ(script_sources.find("unsafe-eval"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
  }
  ASSERT_NE(FindServedFile("/tavro-host.js"), nullptr);
  EXPECT_NE(FindServedFile("/styles.css"), nullptr);
  EXPECT_NE(FindServedFile("/Rele_Green.jpg"), nullptr);
  // Pages only by their own addresses; nothing outside the store.
  for (const char* path : {"/3001", "/3002", "/../3001", "/pictures/ON.JPG", "", "main",
                           "/nothing.gif", "//styles.css"}) {
    EXPECT_EQ(FindServedFile(path), nullptr) << path;
  }
}

}  // namespace
}  // namespace tavro::web
