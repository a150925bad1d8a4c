// The module check-up and the decoded traffic in the window, against nxsim with a broken circuit:
// the console tells each line in words, File › "Check module…" is there, and the check-up's
// dialog reports the circuit with what to do and saves its bundle. With TAVRO_SCREENSHOTS set to
// a folder, the console and the report are saved there as pictures to look at.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "fixture/app_fixture.h"
#include "fixture/page_fixture.h"
#include "shell/checkup_dialog.h"
#include "shell/main_frame.h"
#include "shell/tavro_view.h"
#include "shell/traffic_console_dock.h"
#include "shell/traffic_console_model.h"

namespace tavro::testing {
namespace {

void Picture(QWidget& widget, const char* name) {
  const QByteArray folder = qgetenv("TAVRO_SCREENSHOTS");
  if (folder.isEmpty()) return;
  widget.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
}

TEST(CheckupE2E, TheConsoleTellsLinesInWordsAndTheCheckUpFindsABrokenCircuit) {
  AppHarness app;
  NxsimProcess module("127.0.45.50", {"--fault", "circuit:2", "--interval", "300"});
  ASSERT_TRUE(module.Ready());
  ASSERT_TRUE(app.ConnectTo("127.0.45.50")) << module.Transcript();
  ASSERT_TRUE(app.WaitForLiveValues());

  TrafficConsoleDock& console = *app.frame().traffic_console();
  console.show();
  console.findChild<QCheckBox*>(QStringLiteral("show_words"))->setChecked(true);
  TrafficConsoleModel& model = console.model();
  auto row_with = [&model](const QString& part) {
    for (int row = model.rowCount() - 1; row >= 0; --row) {
      if (model.ShownLine(row).contains(part)) return row;
    }
    return -1;
  };
  EXPECT_TRUE(WaitUntil([&] { return row_with(QStringLiteral("CON_2 broken")) >= 0; }));
  EXPECT_TRUE(model.ShownLine(row_with(QStringLiteral("CON_2 broken")))
                  .contains(QStringLiteral("#B,00,01,101  —  relay 1 off")));
  EXPECT_TRUE(WaitUntil(
      [&] { return row_with(QStringLiteral("$NX,CAT,GET  —  ask for the event table")) >= 0; }));
  QTest::qWait(300);
  Picture(app.frame(), "console_in_words.png");

  // A line typed in the terminal is explained under its field before anything is sent.
  PageHarness& page = app.page();
  page.Eval(
      QStringLiteral("DisplayDIV('SETTINGS_MAIN',1);DisplayDIV('SETTINGS_SRV',1);"
                     "var f=document.getElementById('NX_TEXT_TO_BE_SENT');"
                     "f.value='';f.focus();0"));
  ASSERT_TRUE(WaitUntil([&] {
    return page.Eval(QStringLiteral("document.activeElement.id")).toString() ==
           QStringLiteral("NX_TEXT_TO_BE_SENT");
  }));
  QTest::keyClicks(app.view().focusProxy(), QStringLiteral("$NX,REL,2,1"));
  EXPECT_TRUE(WaitUntil([&] {
    return page.Text(QStringLiteral("NX_TEXT_WORDS")) == QStringLiteral("switch relay 2 on");
  })) << page.Text(QStringLiteral("NX_TEXT_WORDS")).toStdString();
  QTest::keyClicks(app.view().focusProxy(), QStringLiteral("7"));
  EXPECT_TRUE(WaitUntil([&] {
    return page.Text(QStringLiteral("NX_TEXT_WORDS")) ==
           QStringLiteral("not a command Tavro knows: it goes to the module as typed");
  })) << page.Text(QStringLiteral("NX_TEXT_WORDS")).toStdString();
  page.Eval(QStringLiteral("document.getElementById('NX_TEXT_WORDS').scrollIntoView(false);0"));
  QTest::qWait(300);
  Picture(app.frame(), "terminal_words.png");
  for (const std::string& line : module.Received()) {
    EXPECT_EQ(line.find("REL,2"), std::string::npos) << "an explained line was sent: " << line;
  }
  EXPECT_EQ(row_with(QStringLiteral("$NX,REL,2")), -1);

  QAction* check = app.frame().check_module_action();
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isEnabled());
  EXPECT_EQ(check->text(), QStringLiteral("&Check module…"));

  // The same dialog as the menu's, watching for two seconds instead of twenty.
  CheckupDialog dialog(&app.view(), 2, &app.frame());
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.done(); }, 15000));
  EXPECT_EQ(dialog.findings(), 1) << dialog.report().toStdString();
  EXPECT_TRUE(dialog.report().contains(QStringLiteral("Circuit CON_2 is reported broken.")))
      << dialog.report().toStdString();
  EXPECT_TRUE(dialog.report().contains(QStringLiteral("What to do: ")));
  Picture(dialog, "checkup_report.png");

  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("bundle.tar"));
  ASSERT_TRUE(dialog.SaveBundle(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray archive = file.readAll();
  EXPECT_TRUE(archive.startsWith("tavro-checkup/report.txt"));
  EXPECT_TRUE(archive.contains("Circuit CON_2 is reported broken."));
  EXPECT_FALSE(archive.contains("nx1234")) << "the module password is in the bundle";
}

}  // namespace
}  // namespace tavro::testing
