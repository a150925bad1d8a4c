// Which of a tick's page calls still need to reach the page: a status display's call goes once
// per value, everything else every time, and a forgotten page is given everything again.

#include "page/shown_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture/recording_host.h"
#include "link/device_state.h"
#include "page/main_page_calls.h"
#include "page/shown_calls_filter.h"

namespace tavro::testing {
namespace {

std::vector<std::string> Names(const std::vector<PageFunctionCall>& calls) {
  std::vector<std::string> names;
  for (const auto& call : calls)
    names.push_back(call.name + (call.args.empty() ? "" : " " + call.args[0]));
  return names;
}

// A record as the module leaves it after a few replies: every group reported, nothing marked.
DeviceState Reported() {
  DeviceState state{};
  state.reported = DeviceState::kReportedAll;
  std::strcpy(state.time_text, "03.07 00:01:45");
  state.temperature[0] = 21.5f;
  state.relay[0] = 1;
  return state;
}

TEST(ShownCalls, ATickLikeTheLastOneReachesThePageWithNothingButWhatMoved) {
  ShownCalls shown;
  DeviceState state = Reported();
  std::vector<PageFunctionCall> first = MainPageCalls(state);
  ASSERT_EQ(first.size(), 13u);
  EXPECT_EQ(shown.Unshown(first), first);
  EXPECT_TRUE(shown.Unshown(first).empty());

  std::strcpy(state.time_text, "03.07 00:01:46");
  state.relay[1] = 1;
  state.temperature[2] = 30.0f;
  EXPECT_EQ(Names(shown.Unshown(MainPageCalls(state))),
            (std::vector<std::string>{"OLE_UpdateTime 03.07 00:01:46", "OLE_UpdateTMP 21.50",
                                      "OLE_UpdateRele 2"}));
}

TEST(ShownCalls, EachRelayInputAndCircuitIsADisplayOfItsOwn) {
  ShownCalls shown;
  shown.Unshown({{"OLE_UpdateRele", {"1", "1"}}, {"OLE_UpdateIN", {"1", "0"}}});
  // Relay 2 has never been shown, whatever relay 1 shows; input 1 going back to what relay 1
  // shows is still a change of input 1.
  EXPECT_EQ(Names(shown.Unshown({{"OLE_UpdateRele", {"2", "1"}},
                                 {"OLE_UpdateRele", {"1", "1"}},
                                 {"OLE_UpdateIN", {"1", "1"}}})),
            (std::vector<std::string>{"OLE_UpdateRele 2", "OLE_UpdateIN 1"}));
  // A value going back to an earlier one is a change too.
  EXPECT_EQ(Names(shown.Unshown({{"OLE_UpdateIN", {"1", "0"}}})),
            (std::vector<std::string>{"OLE_UpdateIN 1"}));
}

TEST(ShownCalls, SettingsTableRowsCountersAndCoversAlwaysGoThrough) {
  const std::vector<PageFunctionCall> calls = {
      {"OLE_UpdateGSM_SET", {"1234", "apn", "host", "pw"}},
      {"OLE_UpdateCAT_Slot", {"ID:1,..."}},
      {"OLE_UpdateCAC_Slot", {"0", "5"}},
      {"UpdateCAT_Table", {}},
      {"DisplayBadConnection", {"0"}},
      {"OLE_UpdateRele", {}},  // no number: the page judges it
  };
  ShownCalls shown;
  shown.Unshown(calls);
  EXPECT_EQ(shown.Unshown(calls), calls);
  for (size_t i = 0; i + 1 < calls.size(); ++i)
    EXPECT_FALSE(ShownCalls::IsPlainDisplay(calls[i].name)) << calls[i].name;
}

TEST(ShownCalls, AfterForgettingEveryDisplayIsGivenItsValueAgain) {
  ShownCalls shown;
  std::vector<PageFunctionCall> tick = MainPageCalls(Reported());
  shown.Unshown(tick);
  shown.Forget();
  EXPECT_EQ(shown.Unshown(tick), tick);
}

// The window's page host sits behind the filter: a tick like the last reaches it with only what
// moved, every other call and load passes as it is, and Forget (a new document, a failed call)
// brings every value back.
TEST(ShownCallsFilter, TheHostBehindItGetsOnlyWhatMovedUntilItForgets) {
  RecordingHost host;
  ShownCallsFilter filter(host);
  DeviceState state = Reported();
  filter.CallPageFunctions(MainPageCalls(state));
  ASSERT_EQ(host.calls, MainPageCalls(state));

  host.calls.clear();
  filter.CallPageFunctions(MainPageCalls(state));
  EXPECT_TRUE(host.calls.empty());  // nothing moved: no call at all

  state.relay[0] = 0;
  filter.CallPageFunctions(MainPageCalls(state));
  EXPECT_EQ(host.calls, (std::vector<PageFunctionCall>{{"OLE_UpdateRele", {"1", "0"}}}));

  host.calls.clear();
  filter.CallPageFunction("DisplayBadConnection", {"1"});
  filter.CallPageFunction("DisplayBadConnection", {"1"});
  filter.LoadPage(kConnectPage);
  EXPECT_EQ(host.CountCalls("DisplayBadConnection"), 2u);
  EXPECT_EQ(host.pages, (std::vector<int>{kConnectPage}));

  host.calls.clear();
  filter.Forget();
  filter.CallPageFunctions(MainPageCalls(state));
  EXPECT_EQ(host.calls, MainPageCalls(state));
}

}  // namespace
}  // namespace tavro::testing
