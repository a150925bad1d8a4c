// The main page follows the module: nxsim's values appear, and a relay click comes back.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "fixture/app_fixture.h"

namespace tavro::testing {
namespace {

TEST(MainPageE2E, ShowsTheModulesValuesAndARelayClickComesBack) {
  NxsimProcess module("127.0.0.93");
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  ASSERT_TRUE(app.ConnectTo("127.0.0.93"));
  QElapsedTimer since_connected;
  since_connected.start();
  ASSERT_TRUE(app.WaitForLiveValues());
  // nxsim speaks once a second and the page refreshes every 450 ms.
  EXPECT_LT(since_connected.elapsed(), 2500);
  PageHarness& page = app.page();
  EXPECT_TRUE(WaitUntil([&] { return page.Text("GSM_STATE") == "CONNECTED"; }, 10000));
  EXPECT_TRUE(page.Text("TempSensor1").endsWith("oC"));
  EXPECT_EQ(page.Text("TempSensor3"), "n/a");  // nxsim has no third sensor
  ASSERT_TRUE(WaitUntil([&] { return page.Text("SN_web") == "CL40-100482"; }, 10000));
  EXPECT_EQ(page.Text("FW_web"), "2.10");

  auto picture = [&] {
    return page.Eval(QStringLiteral("document.getElementById('Rele_Pic1').getAttribute('src')"))
        .toString();
  };
  ASSERT_EQ(picture(), "Rele_Gray.jpg");
  ASSERT_TRUE(page.Click(QStringLiteral("Rele_Pic1")));
  EXPECT_TRUE(module.WaitForReceived("$NX,REL,1,1"));
  EXPECT_TRUE(WaitUntil([&] { return picture() == "Rele_Green.jpg"; }));
  ASSERT_TRUE(page.Click(QStringLiteral("Rele_Pic1")));
  EXPECT_TRUE(module.WaitForReceived("$NX,REL,1,0"));
  EXPECT_TRUE(WaitUntil([&] { return picture() == "Rele_Gray.jpg"; }));
}

}  // namespace
}  // namespace tavro::testing
