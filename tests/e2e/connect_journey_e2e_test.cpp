// Connecting as users expect: the last address comes back after a restart and Enter connects at
// once, with no click into the window; the window names the module; the pages' boxes are the
// program's own.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/private_display.h"
#include "fixture/app_fixture.h"
#include "fixture/child_process.h"
#include "shell/main_frame.h"
#include "shell/page_store.h"
#include "shell/program_settings.h"
#include "shell/recent_addresses.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

// xdotool on `display`.
ChildProcess::Finished XdoTool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), {"DISPLAY=" + display, "/usr/bin/xdotool"});
  return ChildProcess::Run("/usr/bin/env", args);
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(ConnectJourneyE2E, AfterARestartTheLastAddressIsThereAndEnterConnects) {
  const char* program = std::getenv("TAVRO");
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(PrivateDisplay::Installed());
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/xdotool"));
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
  // Enter can only ever reach this module: the field takes the keys once it holds its address.
  ASSERT_EQ(RecentAddresses::Load().value(0), QStringLiteral("127.0.0.199"));

  // A new start: the program itself on an X display of its own, with the settings the first run
  // wrote (kept in the tests' own folder), keys coming through the X server.
  const std::string settings_home =
      QFileInfo(QFileInfo(ProgramSettings().fileName()).path()).path().toStdString();
  PrivateDisplay display;
  ASSERT_TRUE(display.Start());
  ChildProcess tavro;
  ASSERT_TRUE(tavro.Start("/usr/bin/env", {"-u", "QT_QPA_PLATFORM", "DISPLAY=" + display.name(),
                                           "XDG_CONFIG_HOME=" + settings_home, program}));
  std::string window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        window =
            XdoTool(display.name(), {"search", "--onlyvisible", "--name", "^Untitled - Tavro$"})
                .out;
        return !window.empty();
      },
      30000));
  window = window.substr(0, window.find('\n'));
  // What a window manager does with a new window; nothing is clicked.
  ASSERT_EQ(XdoTool(display.name(), {"windowfocus", "--sync", window}).code, 0);

  // An Enter that comes before the page has put the address in its field goes nowhere, as a
  // user's would: press again until the module is reached.
  const std::size_t connections_before = CountOf(module.Transcript(), "nxsim: connection from");
  const std::size_t received_before = module.Received().size();
  auto reached = [&] {
    return CountOf(module.Transcript(), "nxsim: connection from") > connections_before;
  };
  for (int press = 0; press < 10 && !reached(); ++press) {
    ASSERT_EQ(XdoTool(display.name(), {"key", "Return"}).code, 0);
    WaitUntil(reached, 3000);
  }
  ASSERT_TRUE(reached()) << module.Transcript();
  // The main page is shown: it reads the module's settings, and the title names the module.
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> received = module.Received();
    return std::find(received.begin() + received_before, received.end(), "$NX,PAR") !=
           received.end();
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return XdoTool(display.name(), {"search", "--onlyvisible", "--name",
                                    "^127\\.0\\.0\\.199 \\(CL40-100482\\) - Tavro$"})
               .code == 0;
  }));
  tavro.Stop(std::chrono::seconds(10));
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
