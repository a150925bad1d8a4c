// Journeys that once left the user stuck: a module that hangs up right after accepting, and the
// browser's history during a session.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWebEngineHistory>
#include <atomic>
#include <string>
#include <thread>

#include "fixture/app_fixture.h"
#include "shell/page_store.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

// A module that accepts each connection, sends `greeting` (maybe nothing) and hangs up at once,
// as a rebooting module or one that refuses a second client does.
class HangingUpModule {
 public:
  HangingUpModule(const std::string& address, std::string greeting)
      : greeting_(std::move(greeting)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(2424);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 &&
                 listen(listener_, 4) == 0;
    thread_ = std::thread([this] {
      for (;;) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        ++accepted_;
        if (!greeting_.empty()) ::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~HangingUpModule() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  bool listening() const { return listening_; }
  int accepted() const { return accepted_; }

 private:
  std::string greeting_;
  int listener_ = -1;
  bool listening_ = false;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

struct HangUpCase {
  const char* address;
  const char* greeting;
};

class HangUpE2E : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpE2E, TheMainPageComesUnderTheCoverAndReconnectLeadsBack) {
  HangingUpModule module(GetParam().address, GetParam().greeting);
  ASSERT_TRUE(module.listening());
  AppHarness app;
  QElapsedTimer since;
  since.start();
  ASSERT_TRUE(app.ConnectTo(GetParam().address));
  ASSERT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("FonPic")); }, 2000));
  EXPECT_LT(since.elapsed(), 4000);  // connect and page load included; the cover itself < 2 s
  EXPECT_FALSE(app.view().session().IsUp());

  // One click tries the same module again: it answers, and hangs up again. Three times in a
  // row, the cover stays up each time: no main page is loaded over it a moment later.
  for (int attempt = 2; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(app.page().Click(QStringLiteral("LINK_RECONNECT")));
    EXPECT_TRUE(WaitUntil([&] { return module.accepted() == attempt; }));
    EXPECT_TRUE(WaitUntil(
        [&] {
          return app.page().IsShown(QStringLiteral("RECONNECT_LINKS")) &&
                 !app.view().session().IsUp();
        },
        4000));
    ASSERT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("FonPic")); }, 2000));
    EXPECT_FALSE(WaitUntil([&] { return !app.page().IsShown(QStringLiteral("FonPic")); }, 1500));
  }

  // The other way back leads to the connect page.
  ASSERT_TRUE(app.page().Click(QStringLiteral("LINK_OTHER_MODULE")));
  ASSERT_TRUE(
      WaitUntil([&] { return app.view().page()->url() == PageStore::PageUrl(kConnectPage); }));
  EXPECT_FALSE(app.view().refresh_timer_active());
  // The connect page works again: the next attempt reaches the module.
  ASSERT_TRUE(app.ConnectTo(GetParam().address));
  EXPECT_TRUE(WaitUntil([&] { return module.accepted() == 5; }));
  EXPECT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("FonPic")); }, 2000));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutALine, HangUpE2E,
                         ::testing::Values(HangUpCase{"127.0.0.195", "#T,1 03.07 00:01:45\r\n"},
                                           HangUpCase{"127.0.0.196", ""}));

TEST(HistoryE2E, BackDuringASessionChangesNothing) {
  NxsimProcess module("127.0.0.197");
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  ASSERT_TRUE(app.ConnectTo("127.0.0.197"));
  ASSERT_TRUE(app.WaitForLiveValues());
  const QUrl main_page = PageStore::PageUrl(kMainPage);
  CTavroView& view = app.view();
  QWidget* input = view.focusProxy() != nullptr ? view.focusProxy() : &view;

  // Every way a user or a page can ask for the previous page.
  QTest::keyClick(input, Qt::Key_Left, Qt::AltModifier);
  QPoint centre = input->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, input->mapToGlobal(centre), Qt::BackButton,
                    Qt::BackButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, input->mapToGlobal(centre),
                      Qt::BackButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(input, &press);
  QApplication::sendEvent(input, &release);
  view.page()->triggerAction(QWebEnginePage::Back);
  app.page().Eval(QStringLiteral("history.back();0"));
  WaitUntil([] { return false; }, 1500);

  EXPECT_EQ(view.page()->url(), main_page);
  EXPECT_FALSE(view.history()->canGoBack());
  EXPECT_TRUE(view.session().IsUp());
  EXPECT_TRUE(view.refresh_timer_active());
  // And the page still follows the module.
  EXPECT_TRUE(app.WaitForLiveValues());
}

}  // namespace
}  // namespace tavro::testing
