// The command line's --connect: the program starts on the main page of the named module, and a
// module that cannot be reached lands on the connect page with its alert.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <vector>

#include "fixture/app_fixture.h"
#include "shell/launch_options.h"
#include "shell/main_frame.h"
#include "shell/page_store.h"
#include "shell/recent_addresses.h"
#include "shell/tavro_page.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

// Collects what one launch shows, in order of arrival. Start hands out references to this object,
// so it must stay at the same address, and outlive the frame's signals, for as long as the frame
// runs.
struct Started {
  std::unique_ptr<CMainFrame> frame;
  std::vector<QUrl> documents;  // every document the view showed, in order
  QStringList alerts;
};

// Fills the caller's object in place rather than returning one, because both lambdas capture it by
// reference. They are attached before the window is shown and before the event loop runs, so
// documents and alerts delivered through that loop are recorded from the first one on.
void Start(Started& started, const QString& address) {
  started.frame = std::make_unique<CMainFrame>(address);
  QObject::connect(started.frame->view(), &CTavroView::documentComplete,
                   [&started](const QUrl& url) { started.documents.push_back(url); });
  started.frame->view()->tavro_page()->SetAlertSink(
      [&started](const QString& text) { started.alerts << text; });
  started.frame->show();
}

TEST(LaunchE2E, ConnectOnTheCommandLineShowsTheMainPageWithoutTheConnectPage) {
  NxsimProcess module("127.0.0.221");
  ASSERT_TRUE(module.Ready());
  Started started;
  Start(started, QStringLiteral("127.0.0.221:2424"));
  ASSERT_TRUE(WaitUntil([&] { return !started.documents.empty(); }, 15000));
  // The front entry is the first document completed: had the connect page come up even briefly
  // before the main page, it would stand here.
  EXPECT_EQ(started.documents.front(), PageStore::PageUrl(kMainPage));
  // Nothing in the test asks for this. The session sends it by itself, so its arrival shows a link
  // that carries data and not merely a page on the screen.
  EXPECT_TRUE(module.WaitForReceived("$NX,PAR"));
  EXPECT_TRUE(started.frame->view()->session().IsUp());
  started.frame->close();
}

TEST(LaunchE2E, AModuleThatCannotBeReachedLeadsToTheConnectPageAndItsAlert) {
  Started started;
  Start(started, QStringLiteral("127.0.0.222"));  // nothing listens there
  ASSERT_TRUE(WaitUntil([&] { return !started.alerts.isEmpty(); }, 15000));
  // With its reason: on loopback the port is closed at once.
  EXPECT_EQ(started.alerts.front(),
            QStringLiteral("Невозможно подключиться к модулю:\nсоединение отклонено: по этому "
                           "адресу модуль не принимает подключений"));
  // One document in all: a main page shown first and then left for the connect page would make it
  // two.
  ASSERT_EQ(started.documents.size(), 1u);
  EXPECT_EQ(started.documents.front(), PageStore::PageUrl(kConnectPage));
  started.frame->close();
}

TEST(LaunchE2E, AFailedConnectLeavesItsOwnAddressInTheFieldWithEveryRememberedModuleListed) {
  NxsimProcess known("127.0.32.11");
  ASSERT_TRUE(known.Ready());
  {
    AppHarness earlier;  // an earlier run met this module and learnt its serial number
    ASSERT_TRUE(earlier.ConnectTo("127.0.32.11"));
    // The serial number is learnt only after the link is up. Leaving this block sooner could leave
    // the address remembered without it, and the list entry expected below carries both.
    ASSERT_TRUE(WaitUntil([&] { return !RecentAddresses::SerialOf("127.0.32.11").isEmpty(); }));
  }
  Started started;
  Start(started, QStringLiteral("127.0.32.12"));  // nothing listens there
  ASSERT_TRUE(WaitUntil([&] { return !started.alerts.isEmpty(); }, 15000));
  PageHarness page(started.frame->view());
  // Enter now tries the module that failed, never the one remembered last.
  EXPECT_EQ(page.Eval(QStringLiteral("document.getElementById('con_ip').value")).toString(),
            QStringLiteral("127.0.32.12"));
  // Earlier tests of this program remembered modules of their own: this one leads.
  const QStringList listed =
      page.Eval(QStringLiteral("Array.from(document.querySelectorAll('#recent_list a'))"
                               ".map(function(a){return a.textContent;}).join('|')"))
          .toString()
          .split('|');
  ASSERT_FALSE(listed.isEmpty());
  EXPECT_EQ(listed.front(), QStringLiteral("127.0.32.11 (CL40-100482)"));
  // The address that failed stands in the field only; the attempt did not add it to the remembered
  // modules.
  EXPECT_FALSE(listed.contains(QStringLiteral("127.0.32.12")));
  started.frame->close();
}

TEST(LaunchOptionsTest, TheCommandLineIsReadAsDocumented) {
  struct Case {
    QStringList args;
    LaunchOptions::Outcome outcome;
    const char* text_part;  // found in the printed text
  };
  const Case cases[] = {
      {{"tavro", "--help"}, LaunchOptions::Outcome::kHelp, "--connect <ADDR[:PORT]>"},
      {{"tavro", "--version"}, LaunchOptions::Outcome::kVersion, "tavro 1.5"},
      {{"tavro", "--connect", "127.0.0.1:0"}, LaunchOptions::Outcome::kError, "no module address"},
      {{"tavro", "--connect", "a b"}, LaunchOptions::Outcome::kError, "no module address"},
      {{"tavro", "--bogus"}, LaunchOptions::Outcome::kError, "Unknown option"},
      {{"tavro", "stray"}, LaunchOptions::Outcome::kError, "unexpected argument"},
      {{"tavro", "--connect", "127.0.0.1:2425"}, LaunchOptions::Outcome::kRun, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // Fresh for every row, so text printed for one command line cannot satisfy the check of the
    // next.
    LaunchOptions options;
    QString text;
    EXPECT_EQ(LaunchOptions::Parse(c.args, &options, &text), c.outcome);
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.text_part))) << text.toStdString();
  }
  LaunchOptions options;
  QString text;
  ASSERT_EQ(LaunchOptions::Parse({"tavro"}, &options, &text), LaunchOptions::Outcome::kRun);
  // Without options the log folder is the current directory, made absolute.
  EXPECT_EQ(options.log_folder, QDir(QStringLiteral(".")).absolutePath());
  QTemporaryDir home;
  // The variable holds for the whole process, so it is set just for the one parse that reads it
  // and removed right after; the temporary folder it names goes away with this test.
  qputenv("XDG_STATE_HOME", home.path().toUtf8());
  ASSERT_EQ(LaunchOptions::Parse({"tavro", "--desktop"}, &options, &text),
            LaunchOptions::Outcome::kRun);
  qunsetenv("XDG_STATE_HOME");
  EXPECT_EQ(options.log_folder, home.path() + QStringLiteral("/tavro"));
  // The temporary folder started empty, so parsing itself must have created the subfolder.
  EXPECT_TRUE(QDir(options.log_folder).exists());
  ASSERT_EQ(LaunchOptions::Parse({"tavro", "--log-dir", home.path() + "/given"}, &options, &text),
            LaunchOptions::Outcome::kRun);
  // A folder given by name is taken as it is, with no "tavro" appended as under --desktop.
  EXPECT_EQ(options.log_folder, home.path() + QStringLiteral("/given"));
}

}  // namespace
}  // namespace tavro::testing
