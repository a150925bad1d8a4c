#pragma once

#include <QTimer>
#include <QWebEngineView>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/session_controller.h"
#include "link/view_host.h"
#include "shell/tavro_page.h"
#include "shell/web_page.h"

class QMenu;

namespace tavro {
class SessionSignals;
}

namespace tavro {

// The program's only view: the embedded browser with the pages. It is the window side of the
// core: it holds the one SessionController and gives it the window (ViewHost).
class CTavroView : public QWebEngineView, public ViewHost {
  Q_OBJECT
 public:
  explicit CTavroView(QWidget* parent = nullptr);
  ~CTavroView() override;

  // First set-up: the connect page, no session; or, given a module's address, no page until the
  // connection is made (the main page) or has failed (the connect page, with its alert).
  void OnInitialUpdate(const std::string& connect_address = {});

  // Ends the session and every worker without a word to the module. Called before the view
  // goes away; safe to call twice.
  void Shutdown();

  void DispatchPageCommand(const std::string& text);

  TavroPage* tavro_page() const { return page_; }
  CWebPage& web_page() { return web_page_; }
  SessionController& controller() { return controller_; }
  DeviceLink& link() { return controller_.link(); }
  QMenu* edit_menu() const { return edit_menu_; }
  bool refresh_timer_active() const { return refresh_timer_.isActive(); }

  // ViewHost
  void SendMessage(ViewMessage message) override;
  void CallPageFunction(const std::string& name, const std::vector<std::string>& args) override;
  void CallPageFunctions(const std::vector<PageFunctionCall>& calls) override;
  void LoadPage(int number) override;
  void StartRefreshTimer() override;
  void StopRefreshTimer() override;
  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) override;

 signals:
  // A page has finished loading and is attached to the bridge.
  void documentComplete(const QUrl& url);
  // The module of the running session: its address, and its serial number once it reported it.
  void moduleChanged(const QString& address, const QString& serial_number);
  // The session has ended (the link is down); `reason` in a few English words.
  void sessionEnded(const QString& reason);
  // The terminal's command is about to go to the module.
  void terminalCommandSent();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnDocumentComplete(const QUrl& url);
  void ShowEditMenu(const QPoint& global_position);

  friend class SessionSignals;
  void OnSessionStarted(const QString& address);

  TavroPage* page_;
  CWebPage web_page_;
  SessionController controller_;
  std::unique_ptr<SessionSignals> session_signals_;
  QString module_address_;
  bool connecting_at_start_ = false;  // no page yet: a failed connect shows the connect page
  bool bad_connect_pending_ = false;
  QTimer refresh_timer_;
  QMenu* edit_menu_;

  // Workers waiting in SendMessage; released without handling once the view shuts down.
  std::mutex message_lock_;
  std::condition_variable message_handled_;
  bool shutting_down_ = false;
};

}  // namespace tavro
