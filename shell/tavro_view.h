#pragma once

#include <QTimer>
#include <QWebEngineView>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "page/page_host.h"
#include "page/session_pages.h"
#include "page/shown_calls_filter.h"
#include "session/owner_calls.h"
#include "session/session_owner.h"
#include "shell/tavro_page.h"
#include "shell/web_page.h"

class QMenu;

namespace tavro {
class SessionSignals;
}

namespace tavro {

// The program's only view: the embedded browser with the pages. It is the window side of the
// core: it holds the one SessionPages, owns its session (the window thread is the session's owner
// thread) and shows its pages (PageHost).
class CTavroView : public QWebEngineView, public SessionOwner, public PageHost {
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

  // A page command: the text after "app:" (windows-1251), or the whole address as the engine
  // reports it.
  void DispatchPageCommand(const std::string& text);
  void DispatchPageAddress(const std::string& encoded_address);

  TavroPage* tavro_page() const { return page_; }
  CWebPage& web_page() { return web_page_; }
  Session& session() { return session_pages_.session(); }
  QMenu* edit_menu() const { return edit_menu_; }
  bool refresh_timer_active() const { return refresh_timer_.isActive(); }

  // The window's numbers for the session's notices, as its message loop knows them.
  enum ViewMessage : unsigned {
    WM_SHOW_LINK_LOST = 1037,
    WM_LINK_FAILED = 1040,
    WM_LINK_CONNECTED = 1041,
    WM_BATCH_DONE = 1042,
  };
  // Any thread but the window thread: hands the message to the window thread and returns once
  // its handler has run there.
  void SendMessage(ViewMessage message);

  // SessionOwner
  void Notify(OwnerNotice notice) override;
  void StartTicks() override;
  void StopTicks() override;
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> task) override;

  // PageHost
  void CallPageFunction(const std::string& name, const std::vector<std::string>& args) override;
  void CallPageFunctions(const std::vector<PageFunctionCall>& calls) override;
  void LoadPage(int number) override;
  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
  void OnTerminalCommand() override;
  std::string TerminalLineWords(std::string_view line) override;

 signals:
  // A page has finished loading and takes page calls.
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
  OwnerCalls owner_calls_;
  ShownCallsFilter shown_filter_{*this};  // the session's pages reach this document through it
  SessionPages session_pages_;
  std::unique_ptr<SessionSignals> session_signals_;
  QString module_address_;
  bool connecting_at_start_ = false;  // no page yet: a failed connect shows the connect page
  bool bad_connect_pending_ = false;
  std::vector<std::string> bad_connect_arguments_;  // the reason, for the pending call
  QString start_address_;                           // of the connect the program was started with
  QTimer refresh_timer_;
  QMenu* edit_menu_;
};

}  // namespace tavro
