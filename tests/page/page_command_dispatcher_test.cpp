// Page commands against a real connection: what each text makes the module receive.

#include "page/page_command_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/controller_session.h"
#include "link/cp1251.h"

namespace tavro::testing {
namespace {

struct Case {
  std::string text;
  std::string sent;  // what the module receives; empty when nothing may go out
};

const std::vector<Case> kCases = {
    // Relays: the page passes the state it shows, the module is told the other one.
    {"REL,1,0", "$NX,REL,1,1\r\n"},
    {"REL,2,1", "$NX,REL,2,0\r\n"},
    {"REL,1,0 and more", "$NX,REL,1,1\r\n"},
    {"REL,3,0", ""},
    {"REL,1,2", ""},
    {"REL,0,1", ""},
    {"REL,12,0", ""},
    {"REL,1;0", ""},
    {"REL,1", ""},
    {"rel,1,0", ""},
    // Requests; three-letter codes take whatever follows.
    {"UCT", "$NX,CAT,GET\r\n"},
    {"UCTX", "$NX,CAT,GET\r\n"},
    {"UCA", "$NX,CAC,GET\r\n"},
    {"UPS", "$NX,PAR\r\n"},
    {"RTC,14/08/01,12:30:05+00", "$NX,CLK,14/08/01,12:30:05+00\r\n"},
    // The terminal's raw command goes out as typed, without a prefix.
    {"NCS,$NX,VER", "$NX,VER\r\n"},
    {"NCS,hello world", "hello world\r\n"},
    // A line being typed is only explained: nothing goes to the module.
    {"NCX,$NX,REL,1,1", ""},
    {"NCX,$NX,RST", ""},
    // Event slots.
    {"ICAT,20,2", "$NX,CAT,20,DEL\r\n"},
    {"ICAT,1,0", "$NX,CAT,1,OFF\r\n"},
    {"ICAT,007,1x", "$NX,CAT,7,ON\r\n"},
    {"ICAT,0,1", ""},
    {"ICAT,21,1", ""},
    {"ICAT,x,1", ""},
    {"ICAT,5,7", ""},
    {"ICAT,0005,1", ""},
    {"ICAT,,1", ""},
    {"ICAT,5", ""},
    {"ICAT,5,", ""},
    {"ACAT,1", "$NX,CAT,ON\r\n"},
    {"ACAT,0", "$NX,CAT,OFF\r\n"},
    {"ACAT,2", ""},
    {"ACAT,", ""},
    {"NCAT,3,SET,1,1,0,0,0", "$NX,CAT,3,SET,1,1,0,0,0\r\n$NX,CAC,GET\r\n"},
    // Texts that match nothing, or only nearly.
    {"SET1", ""},
    {"NAV,2", ""},
    {"NAV,x", ""},
    {"RST", ""},
    {"XYZ", ""},
    {"", ""},
    // A line holds 63 characters with its CR LF; a longer one is never cut, it is not sent.
    {"NCS," + std::string(61, 'a'), std::string(61, 'a') + "\r\n"},
    {"NCS," + std::string(62, 'a'), ""},
    {"RTC," + std::string(60, '1'), ""},
    {"NCAT," + std::string(60, '1'), ""},
    // A text from the page cannot turn into a second command.
    {"NCS,$NX,VER\r\n$NX,DEFAULT", ""},
    {"RTC,14/08/01\n$NX,RST", ""},
    {std::string("NCS,$NX,VER\0$NX,RST", 19), ""},
};

class Dispatcher : public ControllerSession {};

TEST_F(Dispatcher, EachCommandSendsItsLinesAndNothingElse) {
  ConnectToNewPeer("127.0.0.50");
  for (const Case& c : kCases) {
    controller.DispatchPageCommand(c.text);
    EXPECT_EQ(ReceivedBeforeMarker(), c.sent) << "page command: " << c.text;
  }
  // None of them touched the session.
  EXPECT_EQ(LinkUp(), 1);
  EXPECT_EQ(host.pages, std::vector<int>{kMainPage});
  EXPECT_TRUE(host.calls.empty());
}

struct EndingCase {
  const char* address;
  const char* text;
  const char* sent;
};

class EndingCommand : public ControllerSession, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingCommand, EndsTheSessionAndShowsTheConnectPage) {
  ConnectToNewPeer(GetParam().address);
  controller.DispatchPageCommand(GetParam().text);
  // The line leaves first; the session ends a moment later, without the owner's thread waiting.
  EXPECT_TRUE(host.PumpUntil([&] { return LinkUp() == 0; }));
  EXPECT_TRUE(peer->WaitForClose());
  EXPECT_EQ(peer->Received(), GetParam().sent);
  EXPECT_EQ(host.pages.back(), kConnectPage);
  EXPECT_FALSE(host.timer_running);
}

INSTANTIATE_TEST_SUITE_P(Commands, EndingCommand,
                         ::testing::Values(EndingCase{"127.0.0.51", "NAV,1", ""},
                                           EndingCase{"127.0.0.52", "RST,", "$NX,RST\r\n"},
                                           EndingCase{"127.0.0.53", "DEF,", "$NX,DEFAULT\r\n"},
                                           EndingCase{"127.0.0.54", "NAV, +1", ""}));

TEST_F(Dispatcher, WithoutASessionNothingReachesAModuleOrChangesTheHost) {
  LoopbackPeer module("127.0.0.55");
  for (const char* text :
       {"UCT", "REL,1,0", "NCS,$NX,VER", "NCAT,3,SET,1", "UPS", "SET2;GTW,192.168.0.1;"}) {
    controller.DispatchPageCommand(text);
  }
  host.Pump();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(host.pages.empty());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(controller.RunningWorkers(), 0u);
  EXPECT_FALSE(SendLogExists());
  EXPECT_FALSE(controller.settings_batch().Running());
  EXPECT_EQ(module.Connections(), 0);
}

TEST_F(Dispatcher, ReconnectAfterALostModuleGoesBackToTheSameAddressInOneCommand) {
  ConnectToNewPeer("127.0.32.1");
  LoopbackPeer other("127.0.32.2");
  peer->DropConnection();
  ASSERT_TRUE(host.PumpUntil([&] { return LinkUp() == 0 && !host.calls.empty(); }));
  EXPECT_EQ(host.calls.back(), (PageCall{"DisplayBadConnection", {"1"}}));
  const size_t pages = host.pages.size();
  controller.DispatchPageCommand("RCN");
  ASSERT_TRUE(host.PumpUntil([&] { return LinkUp() == 1 && host.pages.size() > pages; }));
  EXPECT_EQ(host.pages.back(), kMainPage);
  // The module counts the connection once its side has taken it, a moment after ours is up.
  EXPECT_TRUE(host.PumpUntil([&] { return peer->Connections() == 2; }));
  EXPECT_EQ(other.Connections(), 0);
}

TEST_F(Dispatcher, ReconnectWhileTheLinkIsStillUpEndsItAndConnectsAgain) {
  // A page that lost its server, not its module, asks from its cover: the live link must not
  // refuse the connect as busy and leave the page waiting.
  ConnectToNewPeer("127.0.32.4");
  const size_t pages = host.pages.size();
  controller.DispatchPageCommand("RCN");
  ASSERT_TRUE(host.PumpUntil([&] { return LinkUp() == 1 && host.pages.size() > pages; }));
  EXPECT_EQ(host.pages.back(), kMainPage);
  // The module counts the connection once its side has taken it, a moment after ours is up.
  EXPECT_TRUE(host.PumpUntil([&] { return peer->Connections() == 2; }));
}

TEST_F(Dispatcher, ReconnectBeforeAnyConnectIsAFailedConnect) {
  controller.DispatchPageCommand("RCN");
  host.Pump();
  EXPECT_EQ(host.calls, (std::vector<PageCall>{{"BadConnect", {""}}}));
  EXPECT_EQ(controller.RunningWorkers(), 0u);
}

TEST_F(Dispatcher, AFailedConnectSaysWhy) {
  struct Case {
    std::string address;
    const char* reason;  // UTF-8
  };
  const Case cases[] = {
      {"127.0.32.3", "соединение отклонено: по этому адресу модуль не принимает подключений"},
      {"127.0.32.3:2425", "соединение отклонено: по этому адресу модуль не принимает подключений"},
      {"127.0.32.3:0", "адрес модуля указан неверно"},
      {std::string(32, '1'), "адрес модуля указан неверно"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    host.calls.clear();
    controller.DispatchPageCommand("CON," + c.address);
    ASSERT_TRUE(host.PumpUntil([&] { return !host.calls.empty(); }));
    EXPECT_EQ(host.calls, (std::vector<PageCall>{{"BadConnect", {Utf8ToCp1251(c.reason)}}}));
  }
}

TEST_F(Dispatcher, AnAddressThatDoesNotFitIsReportedAsAFailedConnect) {
  for (std::string address : {std::string(32, '1'), std::string("127.0.0.69\0x", 12)}) {
    host.calls.clear();
    controller.DispatchPageCommand("CON," + address);
    host.Pump();
    EXPECT_EQ(
        host.calls,
        (std::vector<PageCall>{{"BadConnect", {Utf8ToCp1251("адрес модуля указан неверно")}}}));
    EXPECT_EQ(controller.RunningWorkers(), 0u);
  }
}

}  // namespace
}  // namespace tavro::testing
