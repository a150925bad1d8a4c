// The event-reaction table through the real program and nxsim: the module's table and counters
// reach the page, and a slot defined in the new-event form can be switched and deleted.

#include <gtest/gtest.h>

#include <string>

#include "fixture/app_fixture.h"

namespace tavro::testing {
namespace {

class CatE2E : public ::testing::Test {
 protected:
  QString Cell(const char* kind, int n) {
    return app.page().Text(QStringLiteral("CAT_TD_%1_%2").arg(kind).arg(n));
  }
  bool WaitForCell(const char* kind, int n, const QString& text) {
    return WaitUntil([&] { return Cell(kind, n) == text; }, 15000);
  }
  // Clicks and lets the click land before anything else scrolls the page.
  void ClickAndWaitFor(const QString& id, NxsimProcess& module, const std::string& line) {
    ASSERT_TRUE(app.page().Click(id)) << id.toStdString();
    ASSERT_TRUE(module.WaitForReceived(line)) << line << "\n" << module.Transcript();
  }

  AppHarness app;
};

TEST_F(CatE2E, TheModulesTableAndCountersAreShown) {
  NxsimProcess module("127.0.0.171");
  ASSERT_TRUE(module.Ready());
  ASSERT_TRUE(app.ConnectTo("127.0.0.171"));
  ASSERT_TRUE(module.WaitForReceived("$NX,CAT,GET"));
  ASSERT_TRUE(module.WaitForReceived("$NX,CAC,GET"));

  // nxsim starts with slots 1, 2, 3 and 5 defined; the phones arrive with the parameters.
  ASSERT_TRUE(WaitForCell("STS", 5, "ON")) << module.Transcript();
  EXPECT_EQ(Cell("EVT", 5), QStringLiteral(" 192.168.0.1 / 5 мин"));
  ASSERT_TRUE(WaitForCell("CNT", 5, "121"));  // 12 answered pings above 1 lost
  EXPECT_EQ(Cell("EVT", 2), QStringLiteral(" 600 сек"));
  EXPECT_TRUE(WaitForCell("CNT", 2, "17"));
  EXPECT_TRUE(WaitForCell("GSM_ACT", 1, " +79001234567"));
  EXPECT_EQ(Cell("STS", 4), QString());
}

TEST_F(CatE2E, ASlotDefinedInTheFormCanBeSwitchedAndDeleted) {
  NxsimProcess module("127.0.0.172");
  ASSERT_TRUE(module.Ready());
  ASSERT_TRUE(app.ConnectTo("127.0.0.172"));
  // The phone list of the form is filled once the module's phones have arrived.
  ASSERT_TRUE(WaitForCell("GSM_ACT", 1, " +79001234567")) << module.Transcript();
  ASSERT_TRUE(app.page().Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));

  ASSERT_TRUE(app.page().Click(QStringLiteral("CAT_ADD_BUTTON")));
  ASSERT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("DIV_NCAT")); }));
  // A temperature slot on sensor 2 below 12.5 degrees, a level-1 on relay 2 and an SMS to phone 1.
  app.page().Eval(QStringLiteral(
      "document.querySelector('input[name=FORM_CAT_TYPE][value=\"3\"]').click();"
      "document.getElementById('FORM_CAT_ID').value='7';"
      "document.getElementById('FORM_CAT_TEMPSENS_LINE').value='2';"
      "document.getElementById('FORM_CAT_TEMPSENS_COND').value='-1';"
      "document.getElementById('FORM_CAT_TEMPSENS_VAL').value='12.5';"
      "document.getElementById('FORM_CAT_OUT_LINE').value='202';"
      "document.getElementById('FORM_CAT_GSM_PHN').value='1';"
      "document.querySelector('input[name=FORM_CAT_OUT_TRANZ][value=\"1\"]').click();0"));
  ClickAndWaitFor(QStringLiteral("NCAT_ADD_BUTTON"), module, "$NX,CAT,7,SET,K,2,<,12.5,202,1,1,1");
  EXPECT_TRUE(module.WaitForReceived("$NX,CAC,GET"));
  EXPECT_TRUE(WaitUntil([&] { return !app.page().IsShown(QStringLiteral("DIV_NCAT")); }));

  ASSERT_TRUE(WaitForCell("STS", 7, "ON")) << module.Transcript();
  EXPECT_EQ(Cell("EVT", 7), QStringLiteral(" TMP_2 \u00a0\u00a0 < 12 \u00b0C"));
  EXPECT_EQ(Cell("ACT", 7), QStringLiteral("RELE_2\u00a0\u2192 "));
  EXPECT_EQ(Cell("GSM_ACT", 7), QStringLiteral(" +79001234567"));
  EXPECT_TRUE(WaitForCell("CNT", 7, "0"));

  ClickAndWaitFor(QStringLiteral("CAT_ONOFF_7"), module, "$NX,CAT,7,OFF");
  EXPECT_TRUE(WaitForCell("STS", 7, "OFF"));
  ClickAndWaitFor(QStringLiteral("CAT_ONOFF_7"), module, "$NX,CAT,7,ON");
  EXPECT_TRUE(WaitForCell("STS", 7, "ON"));
  ClickAndWaitFor(QStringLiteral("CAT_DEL_7"), module, "$NX,CAT,7,DEL");
  EXPECT_TRUE(WaitForCell("EVT", 7, QString()));
  EXPECT_EQ(Cell("STS", 1), "ON");  // the other slots stay
  EXPECT_EQ(app.page().confirms, (QStringList{QStringLiteral("Выключить (OFF) CAT событие (ID:7)?"),
                                              QStringLiteral("Включить (ON) CAT событие (ID:7)?"),
                                              QStringLiteral("Удалить CAT событие (ID:7)?")}));
}

}  // namespace
}  // namespace tavro::testing
