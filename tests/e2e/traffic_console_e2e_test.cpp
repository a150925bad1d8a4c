// The Traffic console through the real program and nxsim: a terminal command's answer, a relay
// click and the module's new state, secrets masked, the saved file, the session marks, and a
// flood of junk that the window survives.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <string>

#include "fixture/app_fixture.h"
#include "shell/main_frame.h"
#include "shell/tavro_view.h"
#include "shell/traffic_console_dock.h"
#include "shell/traffic_console_model.h"

static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tavro::testing {
namespace {

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

class TrafficConsoleE2E : public ::testing::Test {
 protected:
  // The settings batch writes its send log to the working folder: keep it in the test's own.
  void SetUp() override {
    previous_folder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(app.folder()));
  }
  void TearDown() override { QDir::setCurrent(previous_folder); }

  void Connect(NxsimProcess& module, const std::string& address) {
    ASSERT_TRUE(module.Ready()) << address;
    ASSERT_TRUE(app.ConnectTo(address)) << address << "\n" << module.Transcript();
    ASSERT_TRUE(app.WaitForLiveValues());
  }

  TrafficConsoleDock& console() { return *app.frame().traffic_console(); }

  // The console's rows without their times.
  QStringList Texts() {
    QStringList texts;
    TrafficConsoleModel& model = console().model();
    for (int row = 0; row < model.rowCount(); ++row) texts << model.ShownLine(row).mid(13);
    return texts;
  }

  // Waits for a row equal to `text` after row `after`; returns its row or -1.
  int WaitForRow(const QString& text, int after = -1, int timeout_ms = 10000) {
    int found = -1;
    WaitUntil(
        [&] {
          QStringList texts = Texts();
          for (int row = after + 1; row < texts.size(); ++row) {
            if (texts[row] == text) {
              found = row;
              return true;
            }
          }
          return false;
        },
        timeout_ms);
    return found;
  }

  // The first row at or after `from` that begins with `prefix`, or -1.
  int RowStartingWith(const QString& prefix, int from = 0) {
    QStringList texts = Texts();
    for (int row = from; row < texts.size(); ++row) {
      if (texts[row].startsWith(prefix)) return row;
    }
    return -1;
  }

  void TypeInTerminalAndPressEnter(const QString& text) {
    PageHarness& page = app.page();
    page.Eval(
        QStringLiteral("DisplayDIV('SETTINGS_MAIN',1);DisplayDIV('SETTINGS_SRV',1);"
                       "var f=document.getElementById('NX_TEXT_TO_BE_SENT');"
                       "f.value='';f.focus();0"));
    ASSERT_TRUE(WaitUntil([&] {
      return page.Eval(QStringLiteral("document.activeElement.id")).toString() ==
             QStringLiteral("NX_TEXT_TO_BE_SENT");
    }));
    QTest::keyClicks(app.view().focusProxy(), text);
    ASSERT_TRUE(WaitUntil([&] {
      return page.Eval(QStringLiteral("document.getElementById('NX_TEXT_TO_BE_SENT').value"))
                 .toString() == text;
    }));
    QTest::keyClick(app.view().focusProxy(), Qt::Key_Return);
  }

  AppHarness app;
  QString previous_folder;
};

TEST_F(TrafficConsoleE2E, ShowsATerminalCommandsAnswerAndARelayClickWithTheModulesNewState) {
  NxsimProcess module("127.0.0.134");
  ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.134"));
  ASSERT_FALSE(console().isVisible());
  EXPECT_EQ(WaitForRow(Q("• connected to 127.0.0.134")), 0);

  // The terminal's command opens the console and the module's answer is marked. The page asks
  // for the counters itself when it loads: the terminal's request is the second. (The link
  // reports a sent line once the socket took it, so on loopback the answer may come first.)
  ASSERT_TRUE(module.WaitForReceived("$NX,CAC,GET"));
  ASSERT_NO_FATAL_FAILURE(TypeInTerminalAndPressEnter(QStringLiteral("$NX,CAC,GET")));
  ASSERT_TRUE(WaitUntil([&] { return std::ranges::count(module.Received(), "$NX,CAC,GET") == 2; }))
      << app.page().commands.back();
  EXPECT_TRUE(console().isVisible());
  // The panel takes room under the page, never the terminal's field: it is still in sight.
  EXPECT_TRUE(WaitUntil([&] {
    return app.page()
        .Eval(QStringLiteral(
            "(function(){var r=document.getElementById('NX_TEXT_TO_BE_SENT')"
            ".getBoundingClientRect();return r.top>=0&&r.bottom<=innerHeight+1;})()"))
        .toBool();
  }));
  auto count = [&](const QString& prefix) {
    QStringList texts = Texts();
    return std::ranges::count_if(texts,
                                 [&](const QString& text) { return text.startsWith(prefix); });
  };
  ASSERT_TRUE(WaitUntil([&] { return count(Q("→ $NX,CAC,GET")) == 2 && count(Q("⇐ #CAC,")) == 4; }))
      << Texts().join('\n').toStdString();
  // The page's own request was answered before: those lines stay plain.
  EXPECT_EQ(count(Q("← #CAC,")), 4);
  int answer = RowStartingWith(Q("⇐ #CAC,3,"));
  for (int row = RowStartingWith(Q("⇐ ")); row <= answer; ++row) {
    EXPECT_FALSE(Texts()[row].startsWith(Q("← "))) << row << " " << Texts()[row].toStdString();
  }
  // What comes more than two seconds later is a plain received line again.
  EXPECT_TRUE(WaitUntil([&] { return RowStartingWith(Q("← #T,"), answer + 1) > answer; }, 5000));

  // A relay click: the sent line and the module's new state.
  auto picture = [&] {
    return app.page()
        .Eval(QStringLiteral("document.getElementById('Rele_Pic1').getAttribute('src')"))
        .toString();
  };
  ASSERT_EQ(picture(), QStringLiteral("Rele_Gray.jpg"));
  int before_click = Texts().size() - 1;
  ASSERT_TRUE(app.page().Click(QStringLiteral("Rele_Pic1")));
  int relay_sent = WaitForRow(Q("→ $NX,REL,1,1"), before_click);
  ASSERT_GE(relay_sent, 0);
  ASSERT_TRUE(WaitUntil([&] { return RowStartingWith(Q("← #B,1"), relay_sent + 1) > relay_sent; }))
      << Texts().mid(relay_sent).join('\n').toStdString();
  EXPECT_TRUE(WaitUntil([&] { return picture() == QStringLiteral("Rele_Green.jpg"); }));

  // Text from the terminal is shown as typed, never as markup.
  ASSERT_NO_FATAL_FAILURE(
      TypeInTerminalAndPressEnter(QStringLiteral("<b>x</b><script>1</script>")));
  int hostile = WaitForRow(Q("→ <b>x</b><script>1</script>"));
  ASSERT_GE(hostile, 0);
  EXPECT_GE(WaitForRow(Q("✗ #ERR,UNKNOWN")), 0);

  // The module goes away.
  module.Stop();
  EXPECT_GE(WaitForRow(Q("• link lost (the module closed the connection)")), 0)
      << Texts().mid(Texts().size() - 5).join('\n').toStdString();
}

TEST_F(TrafficConsoleE2E, MasksSecretsAndSavesExactlyWhatItShows) {
  NxsimProcess module("127.0.0.135");
  ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.135"));
  for (QAction* action : app.frame().view_menu()->actions()) {
    if (action->text() == QStringLiteral("Traffic console")) action->trigger();
  }
  ASSERT_TRUE(console().isVisible());

  app.page().Eval(QStringLiteral("SendPageCommand('SET1;PIN,4321;');0"));
  ASSERT_TRUE(module.WaitForReceived("$NX,PIN,SET,****"));
  int pin_sent = WaitForRow(Q("→ $NX,PIN,SET,****"));
  ASSERT_GE(pin_sent, 0);
  int parameters = WaitForRow(Q("→ $NX,PAR"), pin_sent);
  ASSERT_GE(parameters, 0);
  EXPECT_GE(WaitForRow(Q("← #PIN,****"), parameters), 0);
  for (const QString& text : Texts())
    EXPECT_FALSE(text.contains(QStringLiteral("4321"))) << text.toStdString();

  // Back to the connect page: the session ends.
  app.page().Eval(QStringLiteral("SendPageCommand('NAV,1');0"));
  EXPECT_GE(WaitForRow(Q("• session ended")), 0);

  // The file holds the rows as shown, with their dates, and the filter applies to both.
  console().model().SetHideStatusLines(true);
  QTemporaryDir folder;
  QString path = folder.filePath(QStringLiteral("traffic.txt"));
  ASSERT_TRUE(console().SaveTo(path));
  TrafficConsoleModel& model = console().model();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  EXPECT_FALSE(bytes.contains("4321"));
  QStringList saved = QString::fromUtf8(bytes).split('\n');
  ASSERT_EQ(saved.takeLast(), QString());
  ASSERT_EQ(saved.size(), model.rowCount());
  for (int row = 0; row < model.rowCount(); ++row) {
    EXPECT_EQ(saved[row].section(' ', 1), model.ShownLine(row).section(' ', 1)) << row;
    // "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" against "HH:MM:SS.mmm".
    EXPECT_EQ(saved[row].mid(11, 12), model.ShownLine(row).left(12)) << row;
    EXPECT_EQ(saved[row].section(' ', 0, 0).size(), 29) << saved[row].toStdString();
    EXPECT_FALSE(saved[row].contains(Q("← #T,"))) << row;
  }
}

TEST_F(TrafficConsoleE2E, AFloodOfJunkIsShownWithinItsBoundAndThePageKeepsUpdating) {
  NxsimProcess module("127.0.0.136", {"--flood", "3000000", "--flood-after", "3"});
  ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.136"));
  console().show();
  ASSERT_TRUE(WaitUntil(
      [&] { return module.Transcript().find("nxsim: flood of") != std::string::npos; }, 30000));
  // Far more lines than the console keeps: the oldest went, and the mark on top says how many.
  ASSERT_TRUE(WaitUntil(
      [&] { return Texts().value(0).endsWith(QStringLiteral(" earlier lines dropped")); }, 10000))
      << Texts().value(0).toStdString();
  EXPECT_LE(console().model().held(), TrafficConsoleModel::kMaxLines + 1);
  EXPECT_GE(console().model().held(), 1000u);
  // After the flood the module's lines come through whole, and the page follows them.
  QString clock = app.page().Text(QStringLiteral("SysTime"));
  EXPECT_TRUE(WaitUntil([&] { return app.page().Text(QStringLiteral("SysTime")) != clock; }, 5000));
  // The console too: a newer clock line than any it holds now (rows move up as old ones go).
  QStringList clocks = Texts().filter(QRegularExpression(QStringLiteral("^← #T,")));
  EXPECT_TRUE(WaitUntil(
      [&] {
        QStringList now = Texts().filter(QRegularExpression(QStringLiteral("^← #T,")));
        return !now.isEmpty() && !clocks.contains(now.last());
      },
      5000))
      << Texts().mid(Texts().size() - 8).join('\n').toStdString();
}

}  // namespace
}  // namespace tavro::testing
