// The main window, the About box, the window's place between runs, and the view's messages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>

#include "fixture/loopback_peer.h"
#include "fixture/page_fixture.h"
#include "fixture/session_probe.h"
#include "shell/history_dock.h"
#include "shell/main_frame.h"
#include "shell/page_store.h"
#include "shell/tavro_view.h"
#include "shell/traffic_console_dock.h"

namespace tavro::testing {
namespace {

// Fixture for tests that build a whole main window. Each test gets a new object, and so its own
// temporary directory, which is deleted again when the test ends.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir.isValid());
    // setPath affects only QSettings objects made afterwards, so it has to run here, before a test
    // builds its frame. Both formats are redirected, so it does not matter which of them a
    // settings object uses.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
  }
  QTemporaryDir settings_dir;
};

// Separators become "-", so comparing the result with a list checks the grouping and order of a
// menu as well as its captions. The "&" mnemonics and any shortcut after a tab stay in the text.
// The menu must not be null.
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
  return texts;
}

TEST_F(Window, OpensWithItsTitleMenusAndTheConnectPage) {
  CMainFrame frame;
  frame.RestorePlacement();
  frame.show();
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Untitled - Tavro"));
  QList<QAction*> menus = frame.menuBar()->actions();
  // Stops the test on a wrong count, because the lines below index the list.
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
  EXPECT_EQ(MenuTexts(menus[0]->menu()),
            (QStringList{"-", "Save module configuration…", "Load configuration into module…",
                         "Undo last settings change…", "-", "Open &log folder", "&Check module…", "E&xit"}));
  EXPECT_EQ(menus[1]->text(), QStringLiteral("&View"));
  EXPECT_EQ(menus[2]->text(), QStringLiteral("&About"));
  EXPECT_EQ(MenuTexts(menus[2]->menu()), (QStringList{"&About Tavro..."}));
  // Pages load asynchronously. The URL can change before the document's title is known, so each is
  // waited for on its own.
  ASSERT_TRUE(WaitUntil([&] { return frame.view()->page()->url() == PageStore::PageUrl(3002); }));
  ASSERT_TRUE(WaitUntil([&] { return frame.view()->page()->title() == "Nx-CL40 Web Interface"; }));
}

TEST_F(Window, AboutBoxShowsNameAndVersionAndClosesOnOkEnterAndEscape) {
  CMainFrame frame;
  // Key 0 stands for a mouse click on OK; the other two are sent to the box as key presses. Each
  // round opens the box anew.
  for (int key : {0, int(Qt::Key_Return), int(Qt::Key_Escape)}) {
    bool checked = false;
    // Has to be armed before OnAppAbout, which blocks until the box closes. The timer then fires
    // inside the box's own event loop, where the box is the active modal widget.
    QTimer::singleShot(200, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), QStringLiteral("About Tavro"));
      auto* text = box->findChild<QLabel*>(QStringLiteral("about_text"));
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->text(), QStringLiteral("Tavro, Version " TAVRO_VERSION));
      auto* icon = box->findChild<QLabel*>(QStringLiteral("about_icon"));
      ASSERT_NE(icon, nullptr);
      EXPECT_FALSE(icon->pixmap().isNull());
      auto* ok = box->findChild<QPushButton*>();
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(ok->text(), QStringLiteral("OK"));
      // A failed ASSERT above leaves only this lambda, not the test. The flag tells the test body
      // that the checks were reached and passed through.
      checked = true;
      if (key == 0) {
        ok->click();
      } else {
        QTest::keyClick(box, static_cast<Qt::Key>(key));
      }
    });
    frame.OnAppAbout();  // returns only when the box has closed
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(Window, OpenLogFolderShowsThePathWhateverTheDesktopDoes) {
  QTemporaryDir logs;
  // Expected path and opened URL both go through toNativeSeparators, so the comparison does not
  // depend on the platform's slash.
  const QString path = QDir::toNativeSeparators(QDir(logs.path()).absolutePath());
  CMainFrame frame;
  frame.SetLogFolder(logs.path());
  frame.show();
  QAction* action = nullptr;
  // Looks the entry up by its caption, so its position in the File menu does not matter here.
  for (QAction* item : frame.menuBar()->actions()[0]->menu()->actions()) {
    if (item->text() == QStringLiteral("Open &log folder")) action = item;
  }
  ASSERT_NE(action, nullptr);
  // A desktop that opens the folder, and one without a file manager.
  for (bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    QList<QUrl> asked;
    // Set again in each pass because the lambda holds references to that pass's asked and opens.
    frame.SetFolderOpener([&](const QUrl& url) {
      asked << url;
      return opens;
    });
    // Without this, the second pass could succeed on the message left by the first.
    frame.statusBar()->clearMessage();
    QString box_text;
    // Only the failing desktop is expected to raise a box, and something must close it or
    // trigger() would not return. When the folder opens, box_text stays empty.
    if (!opens) {
      QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box_text = box->text();
        box->accept();
      });
    }
    action->trigger();  // returns once a box, if any, is closed
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(QDir::toNativeSeparators(asked.front().toLocalFile()), path);
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Log folder: %1").arg(path));
    // With opens true the text must lack the path; with opens false it must contain it.
    EXPECT_EQ(box_text.contains(path), !opens) << box_text.toStdString();
  }
}

TEST(FirstStart, TheWholeWindowFitsTheScreensFreeArea) {
  // free_area is in desktop coordinates and need not start at 0,0; frame is the border the window
  // system adds around the inner rectangle.
  struct Case {
    QRect free_area;
    QMargins frame;
  };
  const Case cases[] = {
      {QRect(0, 0, 1366, 728), QMargins(8, 38, 8, 8)},  // 1366x768 with a task bar
      {QRect(0, 0, 1366, 768), QMargins(1, 30, 1, 1)},
      {QRect(0, 0, 800, 600), QMargins(8, 38, 8, 8)},
      {QRect(0, 32, 800, 568), QMargins()},
      {QRect(1920, 0, 1920, 1040), QMargins(8, 38, 8, 8)},  // a second screen on the right
  };
  for (const Case& c : cases) {
    // The height differs in every case, so it is enough to identify a failing one.
    SCOPED_TRACE(c.free_area.height());
    const QRect inner = CMainFrame::FirstStartGeometry(c.free_area, c.frame);
    EXPECT_TRUE(c.free_area.contains(inner.marginsAdded(c.frame)))
        << inner.x() << "," << inner.y() << " " << inner.width() << "x" << inner.height();
    // Each dimension is the smaller of the preferred size and the room inside the borders. For
    // 800x600 with margins 8, 38, 8, 8 that room is 784x554.
    EXPECT_EQ(inner.size(),
              CMainFrame::kFirstStartSize.boundedTo(c.free_area.marginsRemoved(c.frame).size()));
  }
  // On a big screen the window has its full size.
  EXPECT_EQ(CMainFrame::FirstStartGeometry(QRect(0, 0, 1920, 1040)).size(),
            CMainFrame::kFirstStartSize);
}

TEST_F(Window, AtEightHundredBySixHundredEveryPanelFitsAndItsButtonsCanBeReached) {
  CMainFrame frame;
  frame.resize(800, 600);
  frame.show();
  auto* history = frame.findChild<HistoryDock*>();
  ASSERT_NE(history, nullptr);
  TrafficConsoleDock* console = frame.traffic_console();
  // Every button of a panel lies inside the window.
  auto reachable = [&](QDockWidget* dock) {
    for (QPushButton* button : dock->findChildren<QPushButton*>()) {
      // A hidden button cannot be clicked, so its position is of no interest.
      if (!button->isVisible()) continue;
      // Translates the button's corner into window coordinates. The whole rectangle must fit, so a
      // button cut off at an edge fails too.
      const QRect place(button->mapTo(&frame, QPoint(0, 0)), button->size());
      if (!frame.rect().contains(place)) {
        ADD_FAILURE() << button->text().toStdString() << " at " << place.x() << "," << place.y()
                      << " in a window of " << frame.width() << "x" << frame.height();
        return false;
      }
    }
    return true;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    QDockWidget* shown;
  };
  // The steps build on each other: the console is shown while the history panel is already open,
  // then history is raised again. Their order is part of the test.
  const Step steps[] = {
      {"History", [&] { history->show(); }, history},
      {"console too",
       [&] {
         console->show();
         console->raise();
       },
       console},
      {"History again", [&] { history->raise(); }, history},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // The predicate is never true, so this simply waits out the limit while the layout settles.
    WaitUntil([] { return false; }, 200);
    // A panel with too large a minimum size would push the window beyond the 800x600 it was given.
    EXPECT_LE(frame.width(), 800);
    EXPECT_LE(frame.height(), 600);
    EXPECT_LE(step.shown->minimumSizeHint().width(), 800);
    EXPECT_TRUE(step.shown->isVisible());
    EXPECT_TRUE(reachable(step.shown));
  }
}

TEST_F(Window, PlacementIsKeptBetweenRuns) {
  QRect first_place;
  {
    // The inner scope destroys the first window before the second is built, so the place can pass
    // between them only through the stored settings.
    CMainFrame frame;
    frame.RestorePlacement();  // nothing saved yet: the platform's place
    frame.show();
    first_place = frame.geometry();
    frame.setGeometry(123, 77, 900, 640);
    frame.close();
  }
  // Organisation and application name select the settings store, so they must match the ones the
  // window uses when saving.
  QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"),
                     QStringLiteral("Tavro"));
  EXPECT_TRUE(settings.contains(QStringLiteral("Workspace/WindowPlacement/MainWindowRect")));
  CMainFrame again;
  again.RestorePlacement();
  again.show();
  EXPECT_EQ(again.geometry().size(), QSize(900, 640));
  EXPECT_EQ(again.geometry().topLeft(), QPoint(123, 77));
  // Guards the test itself: if the default size were 900x640, the size check above would pass
  // without anything being restored.
  EXPECT_NE(first_place.size(), QSize(900, 640));
}

TEST_F(Window, AWorkerThreadReachesTheWindowAndWaitsForTheHandler) {
  CMainFrame frame;
  frame.show();
  CTavroView* view = frame.view();
  QStringList alerts;
  view->tavro_page()->SetAlertSink([&](const QString& text) { alerts << text; });
  bool attached = false;
  QObject::connect(view, &CTavroView::documentComplete, [&] { attached = true; });
  // The connect page must have finished loading before the worker sends its message, since the
  // handler calls into that page.
  ASSERT_TRUE(WaitUntil([&] { return attached; }));
  // Written by the worker and read by the window's thread, hence atomic.
  std::atomic<bool> returned{false};
  Qt::HANDLE window_thread = QThread::currentThreadId();
  std::thread worker([&] {
    EXPECT_NE(QThread::currentThreadId(), window_thread);
    view->SendMessage(
        CTavroView::WM_LINK_FAILED);  // the handler calls the connect page's BadConnect
    returned = true;
  });
  // Wait first, join second. The handler needs the window's thread to process events; joining
  // straight away would block that thread while the worker waits for it.
  ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
  worker.join();
  // The alert comes from the page's script and may arrive after SendMessage has returned.
  ASSERT_TRUE(WaitUntil([&] { return !alerts.isEmpty(); }));
  EXPECT_EQ(alerts.front(), QStringLiteral("Невозможно подключиться к модулю"));
}

TEST_F(Window, RightButtonShowsTheEditMenu) {
  CMainFrame frame;
  frame.show();
  CTavroView* view = frame.view();
  ASSERT_TRUE(WaitUntil([&] { return view->page()->title() == "Nx-CL40 Web Interface"; }));
  // The web view takes input through an inner widget set as its focus proxy, which may not exist
  // at once. The click has to go to that widget.
  ASSERT_TRUE(WaitUntil([&] { return view->focusProxy() != nullptr; }));
  QTest::mouseClick(view->focusProxy(), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
  ASSERT_TRUE(WaitUntil([&] { return view->edit_menu()->isVisible(); }, 3000));
  EXPECT_EQ(MenuTexts(view->edit_menu()),
            (QStringList{"Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V"}));
  view->edit_menu()->close();
}

TEST_F(Window, ExitDuringASessionSendsNothingAndEndsEveryThread) {
  LoopbackPeer module("127.0.0.30");
  // Held by pointer so that the window can be destroyed in mid-test while the peer lives on to
  // observe the closed connection.
  auto frame = std::make_unique<CMainFrame>();
  CTavroView* view = frame->view();
  QTemporaryDir logs;
  view->session().SetLogFolder(logs.path().toStdString());
  ASSERT_TRUE(WaitUntil([&] { return view->page()->title() == "Nx-CL40 Web Interface"; }));
  view->DispatchPageCommand("CON,127.0.0.30");
  ASSERT_TRUE(module.WaitForConnection());
  ASSERT_TRUE(WaitUntil([&] { return view->page()->url() == PageStore::PageUrl(3001); }));
  // Gives the session incoming data just before the window closes, so the exit happens with
  // traffic under way.
  module.Send("#T,1 03.07 00:01:45\r\n");
  frame->close();  // what File > Exit does
  // Checked before reset(), because view belongs to the frame and is invalid afterwards. Closing
  // alone must therefore have ended the workers and the socket.
  EXPECT_EQ(view->session().RunningWorkers(), 0u);
  EXPECT_FALSE(SessionProbe::Link(view->session()).SocketOpen());
  frame.reset();
  EXPECT_TRUE(module.WaitForClose());
  // Read only after the connection has closed, when nothing more can arrive, so an empty result
  // covers the whole session including the exit.
  EXPECT_EQ(module.Received(), "");
}

}  // namespace
}  // namespace tavro::testing
