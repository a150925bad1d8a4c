// The connect page in the real engine. Its commands are only recorded here, never dispatched;
// even so, no test presses Connect with anything but a loopback address.

#include <gtest/gtest.h>

#include "fixture/page_fixture.h"

namespace tavro::testing {
namespace {

// Runs scripts in the loaded page and checks what it shows, which alerts it raises and which
// commands it sends. Each test starts from a newly loaded page, puts an address in con_ip, then
// presses con_button or calls a page function. Commands and alerts are waited for through the
// harness before they are read, while the state of the fields is read straight from the document.
// The two alert texts below are compared whole, so a changed wording fails the tests.
const QString kBadAddressAlert = QStringLiteral("Похоже что IP адрес указан не совсем верно");
const QString kNoConnectionAlert = QStringLiteral("Невозможно подключиться к модулю");

class ConnectPage : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs against a
  // page that did not load.
  void SetUp() override { ASSERT_TRUE(harness.LoadPage(3002)); }

  // Assigns the value by script, which fires no key or input events. JsString must supply the
  // quotes, since the script has none around %1.
  void Type(const QString& address) {
    harness.Eval(
        QStringLiteral("document.getElementById('con_ip').value=%1;0").arg(JsString(address)));
  }
  // The id goes between single quotes unescaped, so it must not contain a quote itself.
  bool Disabled(const QString& id) {
    return harness.Eval(QStringLiteral("document.getElementById('%1').disabled").arg(id)).toBool();
  }

  // The framework builds a new fixture for each test, so one test's recorded commands and alerts
  // are not seen by the next.
  PageHarness harness;
};

TEST_F(ConnectPage, StartsWithTheDefaultAddressAndItsTexts) {
  EXPECT_EQ(harness.page()->title(), QStringLiteral("Nx-CL40 Web Interface"));
  EXPECT_EQ(harness.Eval(QStringLiteral("document.getElementById('con_ip').value")).toString(),
            QStringLiteral("192.168.0.101"));
  EXPECT_EQ(harness.Eval(QStringLiteral("document.getElementById('con_button').value")).toString(),
            QStringLiteral("Connect"));
  EXPECT_FALSE(harness.IsShown("wait_id"));
  QString body = harness.Eval(QStringLiteral("document.body.textContent")).toString();
  EXPECT_TRUE(body.contains(
      QStringLiteral("Tavro.exe - программа настройки и управления GSM / GPRS модулем Nx-CL40")));
  // The program's one version, as About shows it.
  EXPECT_TRUE(body.contains(QStringLiteral("Версия: " TAVRO_VERSION))) << body.toStdString();
  EXPECT_FALSE(body.contains(QStringLiteral("2.0")));
  EXPECT_TRUE(body.contains(QStringLiteral("© Tavro developers")));
}

// The port is optional, but once a colon is typed it must be plain digits from 1 to 65535. So
// 65535 passes, while 65536, 0, an empty port and "+24" are refused.
TEST_F(ConnectPage, AnAddressMayNameItsPort) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"127.0.0.1", true},        {"127.0.0.1:2424", true},  {"10.0.0.1:1", true},
      {"10.0.0.1:65535", true},   {"10.0.0.1:0", false},     {"10.0.0.1:65536", false},
      {"10.0.0.1:", false},       {"10.0.0.1:24a", false},   {"10.0.0.1:+24", false},
      {"10.0.0.1:2424:1", false}, {"300.0.0.1:2424", false}, {":2424", false},
      {"10.0.0.1:123456", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness.Eval(QStringLiteral("CheckAddress(%1)").arg(JsString(c.text))).toBool(),
              c.valid)
        << c.text;
  }
}

TEST_F(ConnectPage, RecentAddressesFillTheFieldAndTheSuggestions) {
  // The first address of the list goes into the field; both become suggestions, in the order
  // given.
  ASSERT_TRUE(harness.Call("SetRecentAddresses", {"127.0.0.5:2424", "127.0.0.6"}));
  EXPECT_EQ(harness.Eval(QStringLiteral("document.getElementById('con_ip').value")).toString(),
            QStringLiteral("127.0.0.5:2424"));
  EXPECT_EQ(harness
                .Eval(QStringLiteral("Array.from(document.querySelectorAll("
                                     "'#recent_addresses option')).map(o=>o.value).join('|')"))
                .toString(),
            QStringLiteral("127.0.0.5:2424|127.0.0.6"));
  // Enter in the field is a press of Connect (recorded here, never dispatched).
  harness.Eval(
      QStringLiteral("document.getElementById('con_ip').dispatchEvent("
                     "new KeyboardEvent('keydown',{key:'Enter'}));0"));
  EXPECT_TRUE(harness.IsShown("wait_id"));
  // A fatal check, because front() on an empty list would be undefined.
  ASSERT_TRUE(harness.WaitForCommands(1));
  EXPECT_EQ(harness.commands.front(), "CON,127.0.0.5:2424");
}

TEST_F(ConnectPage, EveryRememberedModuleIsListedWithItsSerialWhateverTheFieldHolds) {
  ASSERT_TRUE(harness.Call("SetRecentAddresses", {"127.0.32.5:2424", "127.0.32.6", "10.1.1.7"}));
  ASSERT_TRUE(harness.Call("SetRecentSerials", {"CL40-100482", "", "CL40-200001"}));
  Type(QStringLiteral("127.0.32.5"));  // matches only the first
  const QString entries = QStringLiteral(
      "Array.from(document.querySelectorAll('#recent_list a'))"
      ".map(function(a){return a.textContent;}).join('|')");
  EXPECT_EQ(harness.Eval(entries).toString(),
            QStringLiteral("127.0.32.5:2424 (CL40-100482)|127.0.32.6|10.1.1.7 (CL40-200001)"));
  EXPECT_TRUE(harness.IsShown("recent_list"));
  EXPECT_EQ(harness
                .Eval(QStringLiteral("Array.from(document.querySelectorAll("
                                     "'#recent_addresses option')).map(o=>o.label).join('|')"))
                .toString(),
            QStringLiteral("127.0.32.5:2424 (CL40-100482)|127.0.32.6|10.1.1.7 (CL40-200001)"));
  // A click on an entry puts its address, without the serial, in the field.
  ASSERT_TRUE(
      harness.Eval(QStringLiteral("document.querySelectorAll('#recent_list a')[2].click();true"))
          .toBool());
  EXPECT_EQ(harness.Eval(QStringLiteral("document.getElementById('con_ip').value")).toString(),
            QStringLiteral("10.1.1.7"));
  // Picking an entry only fills the field; connecting still takes a press of the button.
  EXPECT_TRUE(harness.commands.empty());
}

// The second argument is the number of dots, so 3 asks for four numbers. Each is one to three
// digits with a value up to 255: "000" passes, while 256, an empty part, a space or a sign does
// not.
TEST_F(ConnectPage, CheckDotStringTable) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"255.255.255.255", true}, {"0.0.0.0", true},    {"192.168.000.001", true},
      {"127.0.0.1", true},       {"256.1.1.1", false}, {"1.2.3", false},
      {"1.2.3.4.5", false},      {"1..2.3", false},    {"1.2.3.4 ", false},
      {" 1.2.3.4", false},       {"localhost", false}, {"+1.2.3.4", false},
      {"1.2.3.1234", false},     {"", false},          {"1.2.3.", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness.Eval(QStringLiteral("CheckDotString(%1,3)").arg(JsString(c.text))).toBool(),
              c.valid)
        << c.text;
  }
  // Five dots ask for six numbers, under the same function.
  EXPECT_TRUE(harness.Eval(QStringLiteral("CheckDotString('0.4.163.17.34.51',5)")).toBool());
}

TEST_F(ConnectPage, ABadAddressIsRefusedWithTheAlertAndNothingLeaves) {
  Type(QStringLiteral("256.1.1.1"));
  ASSERT_TRUE(harness.Click("con_button"));
  ASSERT_TRUE(harness.WaitForAlerts(1));
  EXPECT_EQ(harness.alerts.front(), kBadAddressAlert);
  EXPECT_FALSE(Disabled("con_button"));
  // Absence shows only by letting the wait run out, so a passing test spends all of it here.
  EXPECT_FALSE(WaitUntil([&] { return !harness.commands.empty(); }, 1500));
}

TEST_F(ConnectPage, AValidClickLocksTheFormAndSendsOneConnectCommandAsTyped) {
  // The extra zeros show that the address is sent exactly as typed, not rewritten as 127.0.0.21.
  Type(QStringLiteral("127.000.0.21"));
  ASSERT_TRUE(harness.Click("con_button"));
  ASSERT_TRUE(WaitUntil([&] { return Disabled("con_button"); }));
  EXPECT_TRUE(Disabled("con_ip"));
  EXPECT_TRUE(harness.IsShown("wait_id"));
  // Clicking again while locked sends nothing more.
  harness.Click("con_button");
  // Calling the handler directly bypasses the disabled button, so the handler itself must refuse a
  // second connect.
  harness.Eval(QStringLiteral("OnConnect();0"));
  ASSERT_TRUE(harness.WaitForCommands(1));
  EXPECT_FALSE(WaitUntil([&] { return harness.commands.size() > 1; }, 1500));
  EXPECT_EQ(harness.commands, (std::vector<std::string>{"CON,127.000.0.21"}));
  EXPECT_TRUE(harness.alerts.isEmpty());
}

TEST_F(ConnectPage, BadConnectUnlocksTheFormAndTellsTheUser) {
  Type(QStringLiteral("127.0.0.22"));
  harness.Click("con_button");
  // Waits for the command first, so that the failure arrives while the form is locked.
  ASSERT_TRUE(harness.WaitForCommands(1));
  ASSERT_TRUE(harness.Call("BadConnect"));
  ASSERT_TRUE(harness.WaitForAlerts(1));
  EXPECT_EQ(harness.alerts.front(), kNoConnectionAlert);
  EXPECT_FALSE(Disabled("con_button"));
  EXPECT_FALSE(Disabled("con_ip"));
  EXPECT_FALSE(harness.IsShown("wait_id"));
  // The typed address survives the failure, ready to be corrected or tried again.
  EXPECT_EQ(harness.Eval(QStringLiteral("document.getElementById('con_ip').value")).toString(),
            QStringLiteral("127.0.0.22"));
}

TEST_F(ConnectPage, BadConnectGivesTheReasonWhenTheProgramKnowsIt) {
  // A reason is added after a colon and a line break. The empty one in the next call must give the
  // bare text, with no colon left hanging.
  ASSERT_TRUE(harness.Call("BadConnect", {"нет ответа: по этому адресу никто не ответил вовремя"}));
  ASSERT_TRUE(harness.Call("BadConnect", {""}));
  ASSERT_TRUE(harness.WaitForAlerts(2));
  EXPECT_EQ(harness.alerts[0],
            kNoConnectionAlert +
                QStringLiteral(":\nнет ответа: по этому адресу никто не ответил вовремя"));
  EXPECT_EQ(harness.alerts[1], kNoConnectionAlert);
}

// No connect is under way here, so unlocking must also work on a form that was never locked.
TEST_F(ConnectPage, BadConnectWhileIdleStillAlertsAndLeavesTheFormEnabled) {
  ASSERT_TRUE(harness.Call("BadConnect"));
  ASSERT_TRUE(harness.WaitForAlerts(1));
  EXPECT_EQ(harness.alerts.front(), kNoConnectionAlert);
  EXPECT_FALSE(Disabled("con_button"));
}

TEST_F(ConnectPage, ARightClickOpensNoBrowserMenu) {
  // dispatchEvent returns false only when a handler cancels the event, which needs
  // cancelable:true; without it the result would be true even if the page tried to stop the menu.
  EXPECT_FALSE(harness
                   .Eval(QStringLiteral("document.dispatchEvent(new MouseEvent('contextmenu',"
                                        "{bubbles:true,cancelable:true}))"))
                   .toBool());
}

}  // namespace
}  // namespace tavro::testing
