// The refresh tick against a recording window: which page calls a tick makes, with which texts,
// when it asks the module for its parameters, and when it gives the link up.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fixture/controller_session.h"
#include "fixture/loopback_peer.h"
#include "fixture/recording_host.h"
#include "link/device_link.h"
#include "link/reply_parser.h"
#include "page/main_page_calls.h"

namespace tavro::testing {
namespace {

class RefreshTick : public ControllerSession {
 protected:
  // A running session with a module that says nothing unless the test makes it.
  void StartSession(const std::string& address) { ConnectToNewPeer(address); }
};

// Sets every group as reported, so that a tick makes all the value calls. The values must stay in
// step with kLiveCalls, which lists the exact texts they produce.
void FillLiveValues(DeviceState& state) {
  state.reported = DeviceState::kReportedAll;
  std::strcpy(state.time_text, "03.07 00:01:45");
  state.temperature[0] = -273.0f;
  state.temperature[1] = 23.5f;
  // Exactly halfway between two texts of two decimals: it goes to the even digit, "-0.12", while
  // 12.3456 below goes up to "12.35".
  state.temperature[2] = -0.125f;
  state.adc_voltage = 12.3456f;
  // The arrays count from 0 and the page from 1: relay[0] is the call with "1", input[1] the one
  // with "2". Entries left unset here are expected as "0".
  state.relay[0] = 1;
  state.input[1] = 1;
  state.circuit[0] = 1;
  state.circuit[2] = 1;
  state.sms_received = 7;
  state.sms_sent = -2;
  state.calls_received = 0;
  state.htcl_connections = 2147483647;
  state.error_code = 8;
  state.gsm_enabled = 1;
  state.gprs_enabled = 255;
  state.gsm_status = 2;
  state.gprs_status = 1;
}

// The order matters, since whole vectors are compared. Relays, inputs and circuits take one call
// for each item, which brings the list to thirteen.
const std::vector<PageCall> kLiveCalls = {
    {"OLE_UpdateTime", {"03.07 00:01:45"}},
    {"OLE_UpdateTMP", {"-273.00", "23.50", "-0.12"}},
    {"OLE_UpdateRele", {"1", "1"}},
    {"OLE_UpdateRele", {"2", "0"}},
    {"OLE_UpdateIN", {"1", "0"}},
    {"OLE_UpdateIN", {"2", "1"}},
    {"OLE_UpdateCON", {"1", "1"}},
    {"OLE_UpdateCON", {"2", "0"}},
    {"OLE_UpdateCON", {"3", "1"}},
    {"OLE_UpdateADC", {"12.35"}},
    {"OLE_UpdateSTAT", {"7", "-2", "0", "2147483647"}},
    {"OLE_UpdateErrorAlarm", {"8"}},
    {"OLE_UpdateGG_Status", {"1", "255", "2", "1"}},
};

// Drops the leading value calls, recognised by name alone, and returns the rest. It stops at the
// first other name, so a value call made out of place after that stays in the result and fails the
// comparison.
std::vector<PageCall> AfterLive(const std::vector<PageCall>& calls) {
  // The value calls come first, as many as the module's reported groups bring.
  auto is_value_call = [](const PageCall& call) {
    for (const PageCall& live : kLiveCalls) {
      if (live.name == call.name) return true;
    }
    return false;
  };
  auto first_other = std::find_if_not(calls.begin(), calls.end(), is_value_call);
  return std::vector<PageCall>(first_other, calls.end());
}

TEST_F(RefreshTick, AQuietTickMakesTheThirteenCallsEveryTime) {
  StartSession("127.0.0.190");
  ChangeState(FillLiveValues);
  // kLiveCalls has no settings, row or table calls, so this also shows that a tick without change
  // marks adds none.
  EXPECT_EQ(Tick(), kLiveCalls);
  EXPECT_EQ(Tick(), kLiveCalls);  // unchanged values go out again
}

TEST_F(RefreshTick, NumbersIgnoreTheUsersLocale) {
  // The toolkit switches the C library to the user's locale; many write a decimal comma.
  const char* comma_locale = nullptr;
  // Locale names differ between systems; setlocale returns null for one that is not installed, and
  // the first that works is kept.
  for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.utf8",
                           "Russian_Russia.1251", "ru-RU"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      comma_locale = name;
      break;
    }
  }
  if (comma_locale == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  StartSession("127.0.0.191");
  ChangeState(FillLiveValues);
  std::vector<PageCall> calls = Tick();
  // The locale belongs to the whole process, so it is put back before the check; otherwise the
  // tests that follow would run with a decimal comma.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(calls, kLiveCalls) << comma_locale;
}

TEST_F(RefreshTick, TheSettingsGroupGoesOutOncePerMark) {
  StartSession("127.0.0.192");
  ChangeState([](DeviceState& s) {
    FillLiveValues(s);
    std::strcpy(s.sim_pin, "1234");
    std::strcpy(s.apn, "internet.mts.ru");
    std::strcpy(s.htcl_host, "host.example");
    std::strcpy(s.gsm_password, "pass");
    std::strcpy(s.phone[0], "+79001234567");
    // phone[1] is left empty on purpose: the call still carries three arguments, with "" in the
    // middle, so the third number keeps its place.
    std::strcpy(s.phone[2], "Z");
    std::strcpy(s.ip_address, "192.168.0.101");
    std::strcpy(s.mac_address, "0.1.2.3.4.5");
    std::strcpy(s.net_mask, "n/a");
    std::strcpy(s.gateway, "192.168.0.1");
    // Goes out as the last argument of OLE_UpdateGSM_SET2, behind the 1 and 255 that
    // FillLiveValues put into gsm_enabled and gprs_enabled.
    s.htcl_period = 3;
    std::strcpy(s.firmware, "1.05");
    std::strcpy(s.serial_number, "\xCD\xEE\xEC\xE5\xF0 7");  // windows-1251 bytes pass as they are
    s.settings_changed = 1;
  });
  const std::vector<PageCall> settings = {
      {"OLE_UpdateGSM_SET", {"1234", "internet.mts.ru", "host.example", "pass"}},
      {"OLE_UpdatePHN_SET", {"+79001234567", "", "Z"}},
      {"OLE_UpdateNET", {"192.168.0.101", "0.1.2.3.4.5", "n/a", "192.168.0.1"}},
      {"OLE_UpdateGSM_SET2", {"1", "255", "3"}},
      {"OLE_UpdateFWSN", {"1.05", "\xCD\xEE\xEC\xE5\xF0 7"}},
  };
  std::vector<PageCall> first = Tick();
  EXPECT_EQ(std::vector<PageCall>(first.begin(), first.begin() + 13), kLiveCalls);
  EXPECT_EQ(AfterLive(first), settings);
  // The tick itself takes the mark back, which is why the next one makes the value calls only.
  EXPECT_EQ(State([](DeviceState& s) { return s.settings_changed; }), 0);
  EXPECT_EQ(Tick(), kLiveCalls);

  // The mark alone decides: the same settings go out again although no text has changed.
  ChangeState([](DeviceState& s) { s.settings_changed = 1; });
  EXPECT_EQ(AfterLive(Tick()), settings);
}

TEST_F(RefreshTick, RowsAndCountersInterleaveAndTheTableIsRedrawnOnceAfterRows) {
  StartSession("127.0.0.193");
  // Slot 0 has a row and a counter, slot 3 a counter only, slot 19 both. The calls must follow
  // slot order, a slot's row before its counter, with a single redraw after the last slot. Counter
  // calls name the slot from 0, while the row text carries its own number from 1.
  ChangeState([](DeviceState& s) {
    FillLiveValues(s);
    std::strcpy(s.event_slot[0].row_text, "1,1,IN1,1,REL1,1\r\n");
    s.event_slot[0].row_changed = 1;
    s.event_slot[0].counter = 12;
    s.event_slot[0].counter_changed = 1;
    s.event_slot[3].counter = -1;
    s.event_slot[3].counter_changed = 1;
    std::strcpy(s.event_slot[19].row_text, "20,0\r\n");
    s.event_slot[19].row_changed = 1;
    s.event_slot[19].counter = -32768;
    s.event_slot[19].counter_changed = 1;
  });
  EXPECT_EQ(AfterLive(Tick()), (std::vector<PageCall>{
                                   {"OLE_UpdateCAT_Slot", {"1,1,IN1,1,REL1,1\r\n"}},
                                   {"OLE_UpdateCAC_Slot", {"0", "12"}},
                                   {"OLE_UpdateCAC_Slot", {"3", "-1"}},
                                   {"OLE_UpdateCAT_Slot", {"20,0\r\n"}},
                                   {"OLE_UpdateCAC_Slot", {"19", "-32768"}},
                                   {"UpdateCAT_Table", {}},
                               }));
  // A row is a mailbox, emptied once delivered; the counter stays for the record.
  EXPECT_EQ(State([](DeviceState& s) {
              return std::string(s.event_slot[0].row_text) + "|" +
                     std::to_string(s.event_slot[0].row_changed) +
                     std::to_string(s.event_slot[0].counter_changed) + "|" +
                     std::to_string(s.event_slot[0].counter);
            }),
            "|00|12");
  EXPECT_EQ(Tick(), kLiveCalls);

  // Counters alone do not redraw the table.
  ChangeState([](DeviceState& s) {
    s.event_slot[5].counter = 4;
    s.event_slot[5].counter_changed = 1;
  });
  EXPECT_EQ(AfterLive(Tick()), (std::vector<PageCall>{{"OLE_UpdateCAC_Slot", {"5", "4"}}}));
}

TEST_F(RefreshTick, AnEmptiedTableIsRedrawnEvenWhenNoRowFollows) {
  // The module's answer to deleting its last slot: the table emptied, counters, no row.
  ConnectToNewPeer("127.0.0.70");
  ASSERT_TRUE(peer->Send("#CUDIR\r\n#CAC,0,1,2,3,4,5\r\n"));
  // The line's first field is 0 and the values 1 to 5 fill slots 0 to 4. Slot 4 is the last one
  // written, so once it holds 5 the whole answer has been applied and the tick cannot see half of
  // it.
  ASSERT_TRUE(host.PumpUntil(
      [&] { return State([](DeviceState& s) { return s.event_slot[4].counter; }) == 5; }));
  std::vector<PageCall> after = AfterLive(Tick());
  // Five counter calls and one redraw; there is no row call.
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0], (PageCall{"OLE_UpdateCAC_Slot", {"0", "1"}}));
  EXPECT_EQ(after[5], (PageCall{"UpdateCAT_Table", {}}));
  // Once: the next tick has nothing for the table.
  EXPECT_TRUE(AfterLive(Tick()).empty());
}

// No session is started here. The marks must outlast the idle ticks, or changes would be lost
// before a page could show them.
TEST_F(RefreshTick, DoesNothingAtAllWhileTheLinkIsDown) {
  ChangeState([](DeviceState& s) {
    FillLiveValues(s);
    s.alive = 1;
    s.settings_changed = 1;
    s.event_slot[2].row_changed = 1;
  });
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Tick().empty());
  EXPECT_TRUE(host.boxes.empty());
  // Reads alive, settings_changed and row_changed as one text; "111" means that no tick has
  // consumed any of them.
  EXPECT_EQ(State([](DeviceState& s) {
              return std::to_string(s.alive) + std::to_string(s.settings_changed) +
                     std::to_string(s.event_slot[2].row_changed);
            }),
            "111");
}

TEST_F(RefreshTick, AsksForTheParametersOnceOnTheFourthTick) {
  ConnectToNewPeer("127.0.0.67");
  for (int tick = 1; tick <= 3; ++tick) Tick();
  // A marker line sent by the test: when it is all the module has received, the three ticks before
  // it sent nothing.
  link.Send("#A\r\n");
  ASSERT_TRUE(peer->WaitForReceived("#A\r\n"));
  EXPECT_EQ(peer->Received(), "#A\r\n");

  Tick();
  ASSERT_TRUE(peer->WaitForReceived("$NX,PAR\r\n"));
  for (int tick = 5; tick <= 60; ++tick) {
    // Without this the silence would reach the watchdog's limit on tick 21 and end the link long
    // before tick 60.
    ChangeState([](DeviceState& s) { s.alive = 1; });  // the module keeps talking
    Tick();
  }
  link.Send("#B\r\n");
  ASSERT_TRUE(peer->WaitForReceived("#B\r\n"));
  // The second marker closes the span: between the two lies exactly one request, so ticks 5 to 60
  // added no other.
  EXPECT_EQ(peer->Received(), "#A\r\n$NX,PAR\r\n#B\r\n");
}

TEST_F(RefreshTick, TheWatchdogEndsTheLinkOnTheTwentyFirstSilentTick) {
  ConnectToNewPeer("127.0.0.68");
  // The module sends nothing, so each tick counts as silent; twenty of them must pass without a
  // box.
  for (int tick = 1; tick <= 20; ++tick) {
    EXPECT_EQ(Tick().size(), 0u) << "tick " << tick;  // nothing reported: all stays unknown
  }
  ASSERT_TRUE(host.boxes.empty());

  std::vector<PageCall> during_box;
  // Runs while the box is showing and ticks again from inside it, as a window's timer may do under
  // an open message box. A tick that still found the link up there could raise a second box.
  host.on_box = [&] {
    // Ticks that come while the box is up find the link down.
    size_t before = host.calls.size();
    controller.OnTick();
    during_box.assign(host.calls.begin() + before, host.calls.end());
  };
  std::vector<PageCall> last = Tick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Разрыв соединения с модулем (timer)");
  EXPECT_EQ(host.boxes[0].caption, "Tavro");
  EXPECT_EQ(host.boxes[0].icon, BoxIcon::kWarning);
  EXPECT_TRUE(during_box.empty());
  EXPECT_EQ(last, (std::vector<PageCall>{{"DisplayBadConnection", {"1"}}}));
  EXPECT_TRUE(peer->WaitForClose());
  EXPECT_EQ(LinkUp(), 0);
  // The count stops at the tick that ended the link; the one made from inside the box did not add
  // to it.
  EXPECT_EQ(session.silence_ticks(), 21u);

  // The session is not ended: the timer stays set and idle, the main page stays.
  EXPECT_TRUE(host.timer_running);
  EXPECT_EQ(host.pages, std::vector<int>{kMainPage});
  // With the link down a tick returns early, so neither the page call nor the box is repeated.
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(RefreshTick, AReplyOnTheTwentiethSilentTickAvertsTheWatchdog) {
  StartSession("127.0.0.194");
  for (int tick = 1; tick <= 20; ++tick) Tick();
  ChangeState([](DeviceState& s) { s.alive = 1; });  // as the receive thread does on a reply
  // The reply starts the count afresh: twenty more ticks pass, forty in all, and only the next one
  // raises the box. The tick has to clear alive for this, or one reply would hold the watchdog off
  // for good.
  for (int tick = 1; tick <= 20; ++tick) Tick();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(LinkUp(), 1);
  Tick();
  EXPECT_EQ(host.boxes.size(), 1u);
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

// Calls MainPageCalls and the parser directly, without a link. The first table checks which calls
// each mark brings, the second which replies set that mark.
TEST(RefreshTickCalls, AGroupTheModuleHasNotReportedStaysUnknownOnThePage) {
  struct Case {
    uint8_t reported;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, {}},
      {DeviceState::kReportedTime, {"OLE_UpdateTime"}},
      {DeviceState::kReportedAnalogue, {"OLE_UpdateTMP", "OLE_UpdateADC"}},
      {DeviceState::kReportedStates,
       {"OLE_UpdateRele", "OLE_UpdateRele", "OLE_UpdateIN", "OLE_UpdateIN", "OLE_UpdateCON",
        "OLE_UpdateCON", "OLE_UpdateCON"}},
      {DeviceState::kReportedGsm, {"OLE_UpdateErrorAlarm", "OLE_UpdateGG_Status"}},
      {DeviceState::kReportedStatistics, {"OLE_UpdateSTAT"}},
  };
  for (const Case& c : cases) {
    DeviceState state;
    state.reported = c.reported;
    std::vector<std::string> names;
    // Names are enough here; the arguments are covered by the comparisons with kLiveCalls.
    for (const PageFunctionCall& call : MainPageCalls(state)) names.push_back(call.name);
    // The cast makes the message show a number; a uint8_t would be printed as a character.
    EXPECT_EQ(names, c.calls) << int(c.reported);
  }
  // The replies set their group's mark; one that is cut short before its values does not.
  struct Reply {
    const char* line;
    uint8_t reported;
  };
  const Reply replies[] = {
      {"#T,1 03.07 00:01:45\r\n", DeviceState::kReportedTime},
      {"#T,1\r\n", 0},
      {"#A,512,512,512,512\r\n", DeviceState::kReportedAnalogue},
      {"#A,512,512\r\n", 0},
      {"#B,10,01,011\r\n", DeviceState::kReportedStates},
      {"#B,x\r\n", DeviceState::kReportedStates},  // void, as zeros
      {"#I,1,1,0,2,1,3\r\n", DeviceState::kReportedGsm},
      {"#S,1,2,3,4\r\n", DeviceState::kReportedStatistics},
      {"#S,1,2\r\n", 0},
  };
  for (const Reply& r : replies) {
    // A fresh record for each reply, so a mark set by an earlier line cannot make a later one
    // pass.
    DeviceState state;
    ReplyParser::ApplyReply(r.line, state);
    EXPECT_EQ(state.reported, r.reported) << r.line;
  }
}

}  // namespace
}  // namespace tavro::testing
