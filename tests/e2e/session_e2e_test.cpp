// Connecting, the session's debug log, losing the module and reconnecting, through the real
// program and nxsim.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "fixture/app_fixture.h"
#include "shell/page_store.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

std::string LogOf(const AppHarness& app) {
  QDir folder(app.folder());
  QStringList logs = folder.entryList({QStringLiteral("tavro_dbg_*.log")}, QDir::Files);
  if (logs.size() != 1) return "<" + std::to_string(logs.size()) + " logs>";
  QFile file(folder.filePath(logs.front()));
  file.open(QIODevice::ReadOnly);
  return file.readAll().toStdString();
}

// What nxsim printed as sent (">> " lines), put back into the byte stream it sent.
std::string SentStream(const std::string& transcript) {
  std::string stream;
  size_t start = 0;
  while (start < transcript.size()) {
    size_t end = transcript.find('\n', start);
    if (end == std::string::npos) break;
    std::string line = transcript.substr(start, end - start);
    if (line.rfind(">> ", 0) == 0) stream += line.substr(3) + "\r\n";
    start = end + 1;
  }
  return stream;
}

TEST(SessionE2E, ARefusedConnectGivesTheAlertAndASecondAttemptWorks) {
  AppHarness app;
  ASSERT_FALSE(app.ConnectTo("127.0.0.90"));  // nothing listens yet
  ASSERT_TRUE(app.page().WaitForAlerts(1));
  EXPECT_EQ(app.page().alerts.front(),
            QStringLiteral("Невозможно подключиться к модулю:\nсоединение отклонено: по этому "
                           "адресу модуль не принимает подключений"));
  EXPECT_FALSE(app.view().refresh_timer_active());

  NxsimProcess module("127.0.0.90");
  ASSERT_TRUE(module.Ready());
  ASSERT_TRUE(app.ConnectTo("127.0.0.90"));
  EXPECT_TRUE(app.view().refresh_timer_active());
  EXPECT_EQ(app.page().commands.front(), "CON,127.0.0.90");
}

TEST(SessionE2E, TheDebugLogHoldsExactlyWhatTheModuleSentWithSecretsMasked) {
  NxsimProcess module("127.0.0.91");
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  ASSERT_TRUE(app.ConnectTo("127.0.0.91"));
  // The parameter request brings the PIN and password replies.
  ASSERT_TRUE(module.WaitForReceived("$NX,PAR"));
  ASSERT_TRUE(WaitUntil([&] { return module.Transcript().find(">> #ANP,") != std::string::npos; }));
  WaitUntil([] { return false; }, 600);
  app.page().Eval(QStringLiteral("JsNavigatePage(1);0"));  // ends the session: the log closes
  ASSERT_TRUE(
      WaitUntil([&] { return app.view().page()->url() == PageStore::PageUrl(kConnectPage); }));
  module.Stop();
  std::string log = LogOf(app);
  std::string sent = SentStream(module.Transcript());
  EXPECT_NE(log.find("#PIN,****\r\n"), std::string::npos);
  EXPECT_EQ(log.find("#PIN,0000"), std::string::npos);
  EXPECT_NE(log.find("#PAS,******\r\n"), std::string::npos);
  EXPECT_EQ(log, sent);
}

TEST(SessionE2E, TheModuleDroppingTheConnectionShowsTheCoverAndItsLinkLeadsBack) {
  NxsimProcess module("127.0.0.92", {"--drop-after", "2"});
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  ASSERT_TRUE(app.ConnectTo("127.0.0.92"));
  ASSERT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("FonPic")); }, 10000));
  EXPECT_EQ(app.view().session().RunningWorkers(), 0u);
  // The cover's way to the connect page (its other link reconnects at once).
  ASSERT_TRUE(app.page().Click(QStringLiteral("LINK_OTHER_MODULE")));
  ASSERT_TRUE(
      WaitUntil([&] { return app.view().page()->url() == PageStore::PageUrl(kConnectPage); }));
  EXPECT_FALSE(app.view().refresh_timer_active());
  // And back in again.
  ASSERT_TRUE(app.ConnectTo("127.0.0.92"));
}

}  // namespace
}  // namespace tavro::testing
