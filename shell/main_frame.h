#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QUrl>
#include <functional>

class QAction;
class QMenu;

namespace tavro {

class CTavroView;
class TrafficConsoleDock;
class ConfigMenu;

// The main window: the menu bar and, as its whole client area, the browser view.
class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  // Starts by connecting to `connect_address` (when not empty) instead of the connect page.
  explicit CMainFrame(const QString& connect_address, QWidget* parent = nullptr);

  // Where the logs go; "Open log folder" shows it.
  void SetLogFolder(const QString& folder);

  CTavroView* view() const { return view_; }
  // The "&View" menu: one entry per dock panel.
  QMenu* view_menu() const { return view_menu_; }
  TrafficConsoleDock* traffic_console() const { return traffic_console_; }
  ConfigMenu* config_menu() const { return config_menu_; }
  QAction* check_module_action() const { return check_module_; }

  // The window's place is kept per user between runs; the first run takes the platform's.
  void RestorePlacement();
  void SavePlacement() const;
  // Where the window goes on the first start, in `free_area` (a screen's available geometry);
  // `frame` is what the platform adds around the window (title bar, borders), the usual one when
  // not yet known.
  static constexpr QSize kFirstStartSize{1100, 820};
  static QRect FirstStartGeometry(const QRect& free_area,
                                  const QMargins& frame = QMargins(8, 38, 8, 8));
  // What opens a folder on the desktop (tests put their own in its place).
  void SetFolderOpener(std::function<bool(const QUrl&)> opener) {
    open_folder_ = std::move(opener);
  }

 public slots:
  void OnAppAbout();
  // Opens the folder of the debug logs and shows its path.
  void OpenLogFolder();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<bool(const QUrl&)> open_folder_;
  CTavroView* view_;
  QMenu* view_menu_;
  QString log_folder_ = QStringLiteral(".");
  TrafficConsoleDock* traffic_console_;
  ConfigMenu* config_menu_;
  QAction* check_module_ = nullptr;  // File › "Check module…"
};

}  // namespace tavro
