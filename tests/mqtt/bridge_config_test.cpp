/*
 * Feeds small configuration texts to ParseBridgeConfig and checks what comes back. Accepted texts
 * are checked field by field, including the defaults of keys left out. Refused texts are checked
 * by the line number and a part of the message in ConfigError, so rewording a message or changing
 * which line is blamed breaks these tests. Most tests pass a single ConfigError; one passes a
 * vector to collect every mistake of a text. The later tests cover rules that join several keys:
 * credentials against TLS and broker host, and the web listen address against certificate, key and
 * users.
 */
#include "mqtt/bridge_config.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavro {
namespace {

// The text mixes CRLF and LF endings, an indented key, a key without blanks around '=', and both
// comment marks, so all of these have to parse alike. The keys topic_prefix and discovery are left
// out on purpose to show their defaults.
TEST(BridgeConfig, ReadsEveryKeyAndKeepsDefaults) {
  ConfigError error;
  auto config = ParseBridgeConfig(
      "# bridge\r\n"
      "[broker]\r\n"
      "  host = broker.lan\n"
      "client_id=house\n"
      "keepalive = 60\n"
      "credentials = /etc/tavro/creds#1\n"
      "ca_file = /etc/ca.pem\n"
      "\n"
      "; modules\n"
      "[module boiler]\n"
      "address = 192.168.0.101\n"
      "[module Гараж 2]\n"
      "address = 10.0.0.7:2500\n"
      "raw_commands = yes\n",
      &error);
  // The fatal form matters here: the config is dereferenced below, which needs a result to be
  // there.
  ASSERT_TRUE(config) << error.line << ": " << error.message;
  EXPECT_EQ(config->broker_host, "broker.lan");
  EXPECT_EQ(config->broker_port, 8883);  // TLS default because of ca_file
  EXPECT_EQ(config->client_id, "house");
  EXPECT_EQ(config->keepalive_seconds, 60);
  // The '#' has no blank before it, so it belongs to the path and does not start a comment.
  EXPECT_EQ(config->credentials_file, "/etc/tavro/creds#1");
  EXPECT_EQ(config->topic_prefix, "tavro");
  EXPECT_TRUE(config->discovery);
  ASSERT_EQ(config->modules.size(), 2u);
  EXPECT_EQ(config->modules[0].name, "boiler");
  EXPECT_EQ(config->modules[0].address, "192.168.0.101");
  EXPECT_FALSE(config->modules[0].raw_commands);
  // The module remembers the line of its header, counted from 1 with comments and blank lines
  // included: "[module boiler]" is the tenth line of the text.
  EXPECT_EQ(config->modules[0].line, 10);
  // The header's text after "module " is the name, blanks inside it and non-ASCII letters
  // included.
  EXPECT_EQ(config->modules[1].name, "Гараж 2");
  EXPECT_TRUE(config->modules[1].raw_commands);
}

TEST(BridgeConfig, PlainPortWithoutTls) {
  ConfigError error;
  auto config = ParseBridgeConfig(
      "[module a]\naddress=127.0.0.1\n[bridge]\ndiscovery = no\n"
      "topic_prefix = home/nx\n",
      &error);
  ASSERT_TRUE(config) << error.message;
  // The default port hangs on ca_file: without one it is 1883, while the test above sets one and
  // gets 8883. The [bridge] section following a module also shows that sections need no fixed
  // order.
  EXPECT_EQ(config->broker_port, 1883);
  EXPECT_FALSE(config->discovery);
  EXPECT_EQ(config->topic_prefix, "home/nx");
}

// One refused text with the line that must be blamed, counted from 1, and a piece of the message
// that must appear in it.
struct BadFile {
  const char* text;
  int line;
  const char* says;
};

// Needs no state of its own; it exists so that each BadFile row runs as a separate test and one
// failing row does not hide the others.
class BridgeConfigErrors : public testing::TestWithParam<BadFile> {};

TEST_P(BridgeConfigErrors, NameTheLine) {
  ConfigError error;
  auto config = ParseBridgeConfig(GetParam().text, &error);
  ASSERT_FALSE(config);
  EXPECT_EQ(error.line, GetParam().line) << error.message;
  EXPECT_NE(error.message.find(GetParam().says), std::string::npos) << error.message;
}

constexpr const char* kModule = "[module m]\naddress = 127.0.0.1\n";

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeConfigErrors,
    testing::Values(
        BadFile{"", 2, "no [module NAME]"}, BadFile{"# only a comment\n", 2, "no [module NAME]"},
        BadFile{"host = x\n", 1, "outside any section"},
        BadFile{"[broker]\nhost x\n", 2, "expected 'key = value'"},
        BadFile{"[broker]\n= x\n", 2, "key is missing"},
        BadFile{"[broker\n", 1, "must end with ']'"}, BadFile{"[brokers]\n", 1, "unknown section"},
        BadFile{"[broker]\n[broker]\n", 2, "appears twice"},
        BadFile{"[broker]\nport = 1883\nport = 1884\n", 3, "appears twice"},
        BadFile{"[broker]\nport = 0\n", 2, "port must be"},
        BadFile{"[broker]\nport = 18x\n", 2, "port must be"},
        BadFile{"[broker]\nkeepalive = 1\n", 2, "keepalive"},
        BadFile{"[broker]\nhost =\n", 2, "needs a value"},
        BadFile{"[broker]\nhots = a\n", 2, "unknown key 'hots'"},
        BadFile{"[bridge]\ntopic_prefix = a/+/b\n", 2, "topic_prefix"},
        BadFile{"[bridge]\ntopic_prefix = a//b\n", 2, "topic_prefix"},
        BadFile{"[bridge]\ndiscovery = maybe\n", 2, "yes or no"},
        BadFile{"[module]\naddress = 1.2.3.4\n", 1, "needs a name"},
        BadFile{"[module a/b]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module a+]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module #]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module $SYS]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module \xff\xfe]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module a\x01]\n", 1, "control character"},
        BadFile{"[module m]\naddress = 127.0.0.1\n\n[module m]\naddress = 1.1.1.1\n", 4,
                "already defined on line 1"},
        BadFile{"[module a.b]\naddress = 1.1.1.1\n[module a_b]\naddress = 1.1.1.1\n", 3,
                "discovery id"},
        BadFile{"[broker]\n[module x]\nraw_commands = no\n", 2, "has no address"},
        BadFile{"[module x]\n[module y]\naddress = 1.1.1.1\n", 1, "has no address"},
        BadFile{"[module x]\naddress = 1.1.1.1:99999\n", 2, "address must be"},
        BadFile{"[module x]\naddress = :2424\n", 2, "address must be"},
        BadFile{"[module x]\naddress = 127.0.0.1\nraw_commands = sometimes\n", 3, "yes or no"},
        BadFile{"[module x]\naddress = 127.0.0.1\nport = 1\n", 3, "unknown key 'port'"},
        BadFile{"[broker]\nallow_plaintext = perhaps\n", 2, "yes or no"},
        BadFile{"[module a\xc2\x85]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module \xed\xa0\x80]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module \xe0\x80\xaf]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[module x\xef\xbf\xbe]\naddress = 1.2.3.4\n", 1, "cannot be a topic level"},
        BadFile{"[bridge]\n\ntopic_prefix = home/\xc2\x9f\n", 3, "topic_prefix"},
        BadFile{"[bridge]\ntopic_prefix = \xef\xb7\x90\n", 2, "topic_prefix"},
        BadFile{"[bridge]\ndiscovery_prefix = ha/\xed\xbf\xbf\n", 2, "discovery_prefix"},
        BadFile{"[broker]\nclient_id = north/1\n", 2, "client_id"},
        BadFile{"[broker]\nclient_id = #\n", 2, "client_id"},
        BadFile{"[broker]\nclient_id = a\xc2\x85\n", 2, "client_id"}));

// Comments after a value or a header, as people write them: the value before the comment is
// taken; a '#' without blanks around it stays part of the value.
TEST(BridgeConfig, TakesCommentsAfterValuesAndHeaders) {
  ConfigError error;
  auto config = ParseBridgeConfig(
      "[broker]   # the broker\n"
      "host = 127.0.30.1\t# loopback\n"
      "port = 8883                  ; 1883 by default\n"
      "ca_file = /etc/ca#1.pem # TLS\n"
      "[bridge]\n"
      "topic_prefix = tavro         # discovery = yes, discovery_prefix = homeassistant\n"
      "[module boiler]              # the name is one topic level: no + # / or control\n"
      "address = 192.168.0.101      # host[:port]\n"
      "raw_commands = no #\n",
      &error);
  ASSERT_TRUE(config) << error.line << ": " << error.message;
  EXPECT_EQ(config->broker_host, "127.0.30.1");
  EXPECT_EQ(config->broker_port, 8883);
  // Two '#' stand on this line of the text: the one inside "ca#1.pem" stays, and the one with
  // blanks around it starts the comment.
  EXPECT_EQ(config->ca_file, "/etc/ca#1.pem");
  // The comment after this value contains "discovery = yes" and another '='; none of it may be
  // read as keys or end up in the prefix.
  EXPECT_EQ(config->topic_prefix, "tavro");
  ASSERT_EQ(config->modules.size(), 1u);
  EXPECT_EQ(config->modules[0].name, "boiler");
  EXPECT_EQ(config->modules[0].address, "192.168.0.101");
  // The value was written as "no #": a mark at the very end of the line, with nothing after it,
  // still counts as a comment. Otherwise "no #" would be refused as neither yes nor no.
  EXPECT_FALSE(config->modules[0].raw_commands);
}

// A refused value is shown as it was read, so that a comment the file does not take (no blank
// after '#', or "//") is seen as the fault.
TEST(BridgeConfig, ARefusedValueIsNamedAsRead) {
  struct Case {
    const char* text;
    const char* says;
  };
  for (const Case& c : {Case{"[broker]\nport = 8883 #TLS\n",
                             "port must be a number from 1 to "
                             "65535 (read '8883 #TLS')"},
                        Case{"[broker]\nport = 8883 // TLS\n", "(read '8883 // TLS')"},
                        Case{"[bridge]\ntopic_prefix = a b/+\n", "(read 'a b/+')"},
                        Case{"[bridge]\ndiscovery = yes please\n", "(read 'yes please')"},
                        Case{"[broker]\nkeepalive = 2\n", "(read '2')"}}) {
    ConfigError error;
    EXPECT_FALSE(ParseBridgeConfig(c.text, &error)) << c.text;
    EXPECT_EQ(error.line, 2) << c.text;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

// Every mistake of a file is told at once, in line order; a refused header's keys are not
// blamed as well, nor is a missing module when its header was the mistake.
TEST(BridgeConfig, EveryMistakeOfTheFileIsToldAtOnce) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, std::string>> want;  // line, part of the message
  };
  const Case cases[] = {
      {"[broker]\nport = 8883 // TLS\nkeepalive = 1\n[bridge]\ntopic_prefix = a/+/b\n"
       "[module boiler]\naddres = 127.0.30.50\n",
       {{2, "port must be"},
        {3, "keepalive"},
        {5, "topic_prefix"},
        {6, "module 'boiler' has no address"},
        {7, "unknown key 'addres'"}}},
      {"[brokers]\nhost = x\nport = y\n[module a/b]\naddress = 127.0.30.50\n",
       {{1, "unknown section [brokers]"}, {4, "cannot be a topic level"}}},
      {"host = x\n[module m]\naddress = 127.0.30.50\nraw_commands = maybe\n",
       {{1, "outside any section"}, {4, "raw_commands must be yes or no (read 'maybe')"}}},
  };
  for (const Case& c : cases) {
    std::vector<ConfigError> errors;
    EXPECT_FALSE(ParseBridgeConfig(c.text, &errors)) << c.text;
    // Stops the test on a count mismatch, because the loop below indexes want by the position in
    // errors. The check for an empty list keeps back() from being called on one.
    ASSERT_EQ(errors.size(), c.want.size()) << c.text << "\n"
                                            << (errors.empty() ? "" : errors.back().message);
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(errors[i].line, c.want[i].first) << errors[i].message;
      EXPECT_NE(errors[i].message.find(c.want[i].second), std::string::npos) << errors[i].message;
    }
  }
}

// Credentials without TLS only where the password cannot be read on its way.
TEST(BridgeConfig, CredentialsGoInTheClearOnlyToThisHostOrWhenAllowed) {
  struct Case {
    std::string broker;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{{"host = broker.lan\n", true},
                                         {"host = 192.168.0.5\nport = 8883\n", true},
                                         {"host = 128.0.0.1\n", true},
                                         {"host = 127.example.org\n", true},
                                         {"host = localhost.evil.org\n", true},
                                         {"host = ::2\n", true},
                                         {"host = broker.lan\nallow_plaintext = no\n", true},
                                         {"host = broker.lan\nallow_plaintext = yes\n", false},
                                         {"host = broker.lan\nca_file = /etc/ca.pem\n", false},
                                         {"", false},  // 127.0.0.1
                                         {"host = 127.9.8.7\n", false},
                                         {"host = localhost\n", false},
                                         {"host = ::1\n", false}}) {
    ConfigError error;
    auto config = ParseBridgeConfig("[broker]\n" + c.broker +
                                        "credentials = /etc/tavro/creds\n"
                                        "[module m]\naddress = 127.0.0.1\n",
                                    &error);
    EXPECT_EQ(!config, c.refused) << c.broker;
    if (config) continue;
    // The credentials line is blamed, not the host. It follows "[broker]" and the lines of the
    // case: one line such as "host = broker.lan" puts it on 2 + 1 = 3, two lines on 4.
    EXPECT_EQ(error.line, 2 + static_cast<int>(std::count(c.broker.begin(), c.broker.end(), '\n')))
        << c.broker;
    EXPECT_NE(error.message.find("unencrypted"), std::string::npos) << error.message;
    EXPECT_NE(error.message.find("allow_plaintext = yes"), std::string::npos) << error.message;
  }
  // The same remote host without TLS is accepted once there are no credentials to protect.
  ConfigError error;
  auto without_credentials =
      ParseBridgeConfig("[broker]\nhost = broker.lan\n[module m]\naddress = 127.0.0.1\n", &error);
  EXPECT_TRUE(without_credentials) << error.message;
}

TEST(BridgeConfig, WebSectionSaysWhereAndHowTheFleetPageIsServed) {
  ConfigError error;
  auto config = ParseBridgeConfig(
      "[web]\n"
      "listen = 0.0.0.0:8443\n"
      "certificate = /etc/tavro/web.crt\n"
      "key = /etc/tavro/web.key\n"
      "users = /etc/tavro/web-users\n"
      "[module a]\naddress = 127.0.0.1\n",
      &error);
  ASSERT_TRUE(config) << error.line << ": " << error.message;
  EXPECT_TRUE(config->web.present);
  EXPECT_EQ(config->web.listen, "0.0.0.0:8443");
  EXPECT_EQ(config->web.certificate_file, "/etc/tavro/web.crt");
  EXPECT_EQ(config->web.key_file, "/etc/tavro/web.key");
  EXPECT_EQ(config->web.users_file, "/etc/tavro/web-users");

  auto without = ParseBridgeConfig("[module a]\naddress = 127.0.0.1\n", &error);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->web.present);
  // The listen address keeps a loopback default even without a [web] section, so present, not an
  // empty listen, tells whether the page was asked for.
  EXPECT_EQ(without->web.listen, "127.0.0.1:8424");
}

TEST(BridgeConfig, WebSectionRefusesTheNetworkWithoutTlsAndLogins) {
  struct Case {
    const char* web;
    int line;  // 0: accepted
    const char* says;
  };
  const std::string module = "[module a]\naddress = 127.0.0.1\n";
  for (const Case& c : {
           Case{"listen = 127.0.40.1:8424\n", 0, ""},
           Case{"listen = 127.0.40.1:8424\nusers = /u\n", 0, ""},
           Case{"listen = 192.168.1.5:8443\n", 2, "certificate, key and users"},
           Case{"listen = 0.0.0.0:8443\ncertificate = /c\nkey = /k\n", 2, "users"},
           Case{"listen = 0.0.0.0:8443\nusers = /u\n", 2, "certificate"},
           Case{"certificate = /c\n", 1, "both certificate and key"},
           Case{"listen = tavro.lan:8443\n", 2, "IPv4 address and a port"},
           Case{"listen = 127.0.0.1\n", 2, "IPv4 address and a port"},
           Case{"listen = 127.0.0.1:70000\n", 2, "IPv4 address and a port"},
           Case{"port = 8443\n", 2, "unknown key 'port' in [web]"},
           Case{"users =\n", 2, "needs a value"},
       }) {
    ConfigError error;
    auto config = ParseBridgeConfig(std::string("[web]\n") + c.web + module, &error);
    if (c.line == 0) {
      EXPECT_TRUE(config) << c.web << error.message;
      continue;
    }
    ASSERT_FALSE(config) << c.web;
    EXPECT_EQ(error.line, c.line) << c.web;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.web << error.message;
  }
  ConfigError twice;
  EXPECT_FALSE(ParseBridgeConfig("[web]\n[web]\n" + module, &twice));
  EXPECT_EQ(twice.line, 2);
}

}  // namespace
}  // namespace tavro
