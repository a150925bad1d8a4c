// Connecting as users expect: the last address comes back after a restart and Enter connects;
// the window names the module; the pages' boxes are the program's own.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "fixture/app_fixture.h"
#include "shell/main_frame.h"
#include "shell/page_store.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

TEST(ConnectJourneyE2E, AfterARestartTheLastAddressIsThereAndEnterConnects) {
  NxsimProcess module("127.0.0.199");
  ASSERT_TRUE(module.Ready());
  {
    AppHarness first;
    ASSERT_TRUE(first.ConnectTo("127.0.0.199"));
    // The title names the module: its address, then its serial number once it reported it.
    EXPECT_TRUE(WaitUntil([&] {
      return first.frame().windowTitle() == QStringLiteral("127.0.0.199 (CL40-100482) - Tavro");
    }));
  }

  AppHarness second;  // a new start of the program
  ASSERT_TRUE(WaitUntil([&] { return second.AddressField() == QStringLiteral("127.0.0.199"); }));
  EXPECT_EQ(second.frame().windowTitle(), QStringLiteral("Untitled - Tavro"));
  QWidget* input = second.view().focusProxy();
  ASSERT_NE(input, nullptr);
  second.view().setFocus();
  second.page().Eval(QStringLiteral("document.getElementById('con_ip').focus();0"));
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil(
      [&] { return second.view().page()->url() == PageStore::PageUrl(kMainPage); }, 10000));
  EXPECT_TRUE(second.WaitForLiveValues());
  EXPECT_TRUE(module.WaitForReceived("$NX,PAR"));
}

TEST(ConnectJourneyE2E, ThePagesBoxesCarryTheProgramsNameAndRussianButtons) {
  AppHarness app;
  ASSERT_TRUE(WaitUntil([&] {
    return app.page().Eval(QStringLiteral("typeof CheckAddress==='function'")).toBool();
  }));
  app.view().tavro_page()->SetAlertSink(nullptr);
  app.view().tavro_page()->SetConfirmSink(nullptr);

  struct Seen {
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };
  std::vector<Seen> seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    Seen one{box->windowTitle(), box->text(), {}, box->icon()};
    for (QAbstractButton* button : box->buttons()) one.buttons << button->text();
    one.buttons.sort();
    seen.push_back(one);
    box->reject();
  });
  watcher.start(50);
  // An address the connect page refuses before anything is sent.
  app.page().Eval(QStringLiteral("document.getElementById('con_ip').value='300.1.1.1';0"));
  app.page().Eval(QStringLiteral("OnConnect();0"));
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 1; }));
  app.page().Eval(QStringLiteral("window.answer=confirm('Удалить?');0"));
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
  watcher.stop();

  EXPECT_EQ(seen[0].title, QStringLiteral("Tavro"));
  EXPECT_EQ(seen[0].text, QStringLiteral("Похоже что IP адрес указан не совсем верно"));
  EXPECT_EQ(seen[0].buttons, QStringList{QStringLiteral("ОК")});
  EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
  EXPECT_EQ(seen[1].title, QStringLiteral("Tavro"));
  EXPECT_EQ(seen[1].buttons, (QStringList{QStringLiteral("ОК"), QStringLiteral("Отмена")}));
  EXPECT_EQ(seen[1].icon, QMessageBox::Question);
  // Closing the box is "Cancel": the page hears false.
  EXPECT_FALSE(app.page().Eval(QStringLiteral("window.answer")).toBool());
}

}  // namespace
}  // namespace tavro::testing
