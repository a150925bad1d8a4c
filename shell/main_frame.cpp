#include "shell/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <filesystem>

#include "shell/about_dialog.h"
#include "shell/checkup_dialog.h"
#include "shell/config_menu.h"
#include "shell/event_loop_probe.h"
#include "shell/history_dock.h"
#include "shell/program_settings.h"
#include "shell/tavro_view.h"
#include "shell/traffic_console_dock.h"

namespace tavro {

namespace {
constexpr int kShowNormal = 1;
constexpr int kShowMaximized = 3;
}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : CMainFrame(QString(), parent) {}

CMainFrame::CMainFrame(const QString& connect_address, QWidget* parent)
    : QMainWindow(parent),
      open_folder_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      view_(new CTavroView(this)) {
  setWindowTitle(QStringLiteral("Untitled - Tavro"));
  setWindowIcon(QIcon(QStringLiteral(":/res/tavro.png")));

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // The menu begins with its separator line, which Qt would otherwise fold away.
  file->setSeparatorsCollapsible(false);
  file->addSeparator();
  QAction* open_logs =
      file->addAction(QStringLiteral("Open &log folder"), this, &CMainFrame::OpenLogFolder);
  check_module_ = file->addAction(QStringLiteral("&Check module…"), this, [this] {
    auto* dialog = new CheckupDialog(view_, CheckupDialog::kDefaultSeconds, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
  });
  check_module_->setObjectName(QStringLiteral("check_module"));
  file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
  config_menu_ = new ConfigMenu(file, open_logs, view_);
  view_menu_ = menuBar()->addMenu(QStringLiteral("&View"));
  QMenu* about = menuBar()->addMenu(QStringLiteral("&About"));
  about->addAction(QStringLiteral("&About Tavro..."), this, &CMainFrame::OnAppAbout);

  // The title names the module while a session runs.
  connect(view_, &CTavroView::moduleChanged, this,
          [this](const QString& address, const QString& serial_number) {
            QString module = serial_number.isEmpty()
                                 ? address
                                 : QStringLiteral("%1 (%2)").arg(address, serial_number);
            setWindowTitle(QStringLiteral("%1 - Tavro").arg(module));
          });
  connect(view_, &CTavroView::sessionEnded, this,
          [this] { setWindowTitle(QStringLiteral("Untitled - Tavro")); });

  setCentralWidget(view_);

  traffic_console_ = new TrafficConsoleDock(view_, this);
  addDockWidget(Qt::BottomDockWidgetArea, traffic_console_);
  traffic_console_->hide();
  QAction* console_toggle = traffic_console_->toggleViewAction();
  console_toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
  view_menu_->addAction(console_toggle);
  connect(view_, &CTavroView::terminalCommandSent, traffic_console_,
          &TrafficConsoleDock::OnTerminalCommand);

  EventLoopProbe::StartFromEnvironment(this);
  auto* history = new HistoryDock(view_, this);
  history->SetSettingsMarksSource([menu = config_menu_](const std::string& serial) {
    return menu->SettingsChangeMarksOf(serial);
  });
  addDockWidget(Qt::BottomDockWidgetArea, history);
  // Side by side the two panels would need more than a small screen's width: they share the
  // bottom as tabs, each as wide as the window.
  tabifyDockWidget(traffic_console_, history);
  history->hide();
  view_menu_->addAction(history->toggleViewAction());

  // The keys go to the page from the start, so that Enter in the connect page's field connects
  // without a click into the page first. The engine makes its input widget (the view's focus
  // proxy) only once it draws, often after the window has been activated with nothing to give
  // the focus to: each page it shows takes the focus again, unless the user is at work in a
  // panel of the window.
  view_->setFocus(Qt::OtherFocusReason);
  connect(view_, &CTavroView::documentComplete, this, [this] {
    QWidget* current = focusWidget();
    if (current == nullptr || current == view_ || view_->isAncestorOf(current) ||
        !current->isVisible()) {
      view_->setFocus(Qt::OtherFocusReason);
    }
  });
  view_->OnInitialUpdate(connect_address.toStdString());
}

void CMainFrame::SetLogFolder(const QString& folder) {
  log_folder_ = folder;
  // UTF-16 to the path as it is: on Windows no ANSI code page comes between.
  view_->session().SetLogFolder(std::filesystem::path(folder.toStdU16String()));
}

void CMainFrame::OpenLogFolder() {
  const QString path = QDir::toNativeSeparators(QDir(log_folder_).absolutePath());
  // Without a file manager nothing opens: the path is always written where it can be copied,
  // and a box says so when the folder could not be shown.
  statusBar()->showMessage(QStringLiteral("Log folder: %1").arg(path));
  if (!open_folder_(QUrl::fromLocalFile(path))) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tavro"),
                    QStringLiteral("The log folder could not be opened here. It is:\n%1").arg(path),
                    QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
  }
}

void CMainFrame::OnAppAbout() {
  CAboutDlg dialog(this);
  dialog.exec();
}

QRect CMainFrame::FirstStartGeometry(const QRect& free_area, const QMargins& frame) {
  // The size fits the pages' blocks; on a small screen the whole window, its frame included,
  // stays within the screen's free area (the task bar's place is not free).
  const QSize room(free_area.width() - frame.left() - frame.right(),
                   free_area.height() - frame.top() - frame.bottom());
  const QSize size = kFirstStartSize.boundedTo(room);
  const QRect inner = free_area.marginsRemoved(frame);
  return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, inner);
}

void CMainFrame::RestorePlacement() {
  QSettings settings = ProgramSettings();
  settings.beginGroup(QStringLiteral("Workspace/WindowPlacement"));
  QRect rect = settings.value(QStringLiteral("MainWindowRect")).toRect();
  int show = settings.value(QStringLiteral("ShowCmd"), kShowNormal).toInt();
  settings.endGroup();
  if (rect.isValid()) {
    setGeometry(rect);
  } else if (QScreen* where = screen()) {
    setGeometry(FirstStartGeometry(where->availableGeometry()));
  } else {
    resize(kFirstStartSize);
  }
  if (show == kShowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  // The panels' places and visibility.
  QByteArray docks = settings.value(QStringLiteral("Workspace/Docks/State")).toByteArray();
  if (!docks.isEmpty()) restoreState(docks);
}

void CMainFrame::SavePlacement() const {
  QSettings settings = ProgramSettings();
  settings.beginGroup(QStringLiteral("Workspace/WindowPlacement"));
  settings.setValue(QStringLiteral("MainWindowRect"), normalGeometry());
  settings.setValue(QStringLiteral("Flags"), 0);
  settings.setValue(QStringLiteral("ShowCmd"), isMaximized() ? kShowMaximized : kShowNormal);
  settings.endGroup();
  settings.setValue(QStringLiteral("Workspace/Docks/State"), saveState());
  settings.sync();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  SavePlacement();
  // The connection ends and the workers are joined while the view still exists.
  view_->Shutdown();
  event->accept();
}

}  // namespace tavro
