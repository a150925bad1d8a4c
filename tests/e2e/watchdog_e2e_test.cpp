// A module that accepts the connection and then says nothing: the watchdog gives the link up.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "fixture/app_fixture.h"
#include "fixture/session_probe.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

TEST(WatchdogE2E, ASilentModuleBringsTheBoxThenTheCoverAndTheConnectionCloses) {
  NxsimProcess module("127.0.0.94", {"--silent"});
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  ASSERT_TRUE(app.ConnectTo("127.0.0.94"));

  // The box is modal: it is read and closed from a timer that runs inside its own loop.
  QString text, caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    text = box->text();
    caption = box->windowTitle();
    icon = box->icon();
    buttons = box->buttons().size();
    box->accept();
  });
  watcher.start(100);
  // 21 ticks of 450 ms after the last word from the module, which never came.
  ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
  watcher.stop();
  EXPECT_EQ(text, QStringLiteral("Разрыв соединения с модулем (timer)"));
  EXPECT_EQ(caption, QStringLiteral("Tavro"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("FonPic")); }));
  EXPECT_FALSE(SessionProbe::Link(app.view().session()).SocketOpen());
  // The timer stays set but idle until the user reconnects.
  EXPECT_TRUE(app.view().refresh_timer_active());
}

}  // namespace
}  // namespace tavro::testing
