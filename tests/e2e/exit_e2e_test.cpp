// Closing the program while it works: it ends at once, joins its threads and says nothing more
// to the module.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>

#include "fixture/app_fixture.h"
#include "fixture/session_probe.h"
#include "shell/main_frame.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

TEST(ExitE2E, ClosingDuringABatchStopsItAndEndsEveryThread) {
  NxsimProcess module("127.0.0.95");
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  ASSERT_TRUE(app.ConnectTo("127.0.0.95"));
  ASSERT_TRUE(app.WaitForLiveValues());
  ASSERT_TRUE(module.WaitForReceived("$NX,PAR"));  // the session's own request is out of the way
  // What the network form sends for two changed values.
  app.page().Eval(QStringLiteral(
      "window.location.href='app:SET2;IP,192.168.0.50;MSK,255.255.0.0;GTW,192.168.0.1;';0"));
  ASSERT_TRUE(module.WaitForReceived("$NX,IP,SET,192.168.0.50"));
  QElapsedTimer closing;
  closing.start();
  app.frame().close();  // File > Exit
  EXPECT_LT(closing.elapsed(), 1500);
  EXPECT_EQ(app.view().session().RunningWorkers(), 0u);
  EXPECT_FALSE(SessionProbe::Link(app.view().session()).SocketOpen());
  WaitUntil([] { return false; }, 600);  // the rest of the batch would have gone out by now
  std::vector<std::string> received = module.Received();
  auto batch_start = std::find(received.begin(), received.end(), "$NX,IP,SET,192.168.0.50");
  ASSERT_NE(batch_start, received.end());
  std::vector<std::string> after(batch_start, received.end());
  // One or two lines of the batch left before the close; the rest and its request never did.
  EXPECT_TRUE(after == std::vector<std::string>({"$NX,IP,SET,192.168.0.50"}) ||
              after ==
                  std::vector<std::string>({"$NX,IP,SET,192.168.0.50", "$NX,MSK,SET,255.255.0.0"}));
}

}  // namespace
}  // namespace tavro::testing
