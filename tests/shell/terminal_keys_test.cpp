// The command terminal of the main page takes Enter as well as its button, with real key presses
// through the engine. Page commands are only recorded here.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWebEngineView>
#include <string>
#include <vector>

#include "fixture/page_fixture.h"

namespace tavro::testing {
namespace {

const char kTerminalAlert[] = "Похоже, команда записана некорректно.\nОтправка невозможна";

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.LoadPage(3001));
    ASSERT_TRUE(harness.WaitForCommands(2));  // the page's own load commands
    harness.Eval(QStringLiteral("DisplayDIV('SETTINGS_MAIN',1);DisplayDIV('SETTINGS_SRV',1);0"));
    ASSERT_TRUE(WaitUntil([&] { return harness.view()->focusProxy() != nullptr; }));
  }

  // Empties the field, puts the caret in it and types `text` key by key.
  void Type(const QString& text) {
    harness.Eval(
        QStringLiteral("var f=document.getElementById('NX_TEXT_TO_BE_SENT');"
                       "f.value='';f.focus();document.activeElement===f"));
    ASSERT_TRUE(WaitUntil([&] {
      return harness.Eval(QStringLiteral("document.activeElement.id")).toString() ==
             QStringLiteral("NX_TEXT_TO_BE_SENT");
    }));
    QTest::keyClicks(harness.view()->focusProxy(), text);
    ASSERT_TRUE(WaitUntil([&] {
      return harness.Eval(QStringLiteral("document.getElementById('NX_TEXT_TO_BE_SENT').value"))
                 .toString() == text;
    })) << text.toStdString();
  }

  void Press(Qt::Key key, bool repeat = false) {
    QWidget* target = harness.view()->focusProxy();
    const QString text = key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, repeat);
    QApplication::sendEvent(target, &release);
  }

  // The page commands that send to the module: the terminal's question about a typed line's
  // words ("NCX,", after a pause in typing) sends nothing and is left out.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const std::string& command : harness.commands) {
      if (command.rfind("NCX,", 0) != 0) sent.push_back(command);
    }
    return sent;
  }
  bool WaitForSent(size_t count) {
    return WaitUntil([&] { return Sent().size() >= count; });
  }

  PageHarness harness;
};

TEST_F(TerminalKeys, EnterSendsTheTypedCommandAsTheButtonDoes) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    harness.commands.clear();
    Type(QStringLiteral("$NX,PAR"));
    Press(key);
    ASSERT_TRUE(WaitForSent(1));
    EXPECT_EQ(Sent(), std::vector<std::string>{"NCS,$NX,PAR"});
    EXPECT_TRUE(harness.alerts.isEmpty());
  }
  // The field keeps its text: a second Enter sends the command again.
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitForSent(2));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"NCS,$NX,PAR", "NCS,$NX,PAR"}));
}

TEST_F(TerminalKeys, EnterChecksTheLengthAndAHeldKeySendsOnce) {
  Type(QStringLiteral("AB"));
  harness.commands.clear();
  Press(Qt::Key_Return);
  ASSERT_TRUE(harness.WaitForAlerts(1));
  EXPECT_EQ(harness.alerts, QStringList{QString::fromUtf8(kTerminalAlert)});
  EXPECT_TRUE(Sent().empty());

  Type(QStringLiteral("$NX,REL,1,1"));
  Press(Qt::Key_Return);
  for (int i = 0; i < 5; ++i) Press(Qt::Key_Return, /*repeat=*/true);
  ASSERT_TRUE(WaitForSent(1));
  QTest::qWait(300);
  EXPECT_EQ(Sent(), std::vector<std::string>{"NCS,$NX,REL,1,1"});
  // Other keys only type.
  Press(Qt::Key_Tab);
  QTest::qWait(200);
  EXPECT_EQ(Sent().size(), 1u);
}

}  // namespace
}  // namespace tavro::testing
