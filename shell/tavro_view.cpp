#include "shell/tavro_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <cstring>
#include <memory>
#include <utility>

#include "config/line_words.h"
#include "link/cp1251.h"
#include "link/record_text.h"
#include "shell/page_store.h"
#include "shell/recent_addresses.h"

namespace tavro {

namespace {}  // namespace

// Hears the core's session events on its threads and hands the few the window needs to the
// window thread: the start, the serial number when it first arrives or changes, the end.
class SessionSignals : public ModuleNews {
 public:
  explicit SessionSignals(CTavroView* view) : view_(view) {}

  void OnSessionStarted(std::string_view address) override {
    serial_.clear();
    QString text = QString::fromStdString(Cp1251ToUtf8(address));
    QMetaObject::invokeMethod(
        view_, [view = view_, text] { view->OnSessionStarted(text); }, Qt::QueuedConnection);
  }
  void OnLineReceived(std::string_view, const DeviceState& state) override {
    std::string serial = FieldText(state.serial_number);
    if (serial == serial_) return;
    serial_ = serial;
    QString text = QString::fromStdString(Cp1251ToUtf8(serial));
    QMetaObject::invokeMethod(
        view_,
        [view = view_, text] {
          RecentAddresses::RememberSerial(view->module_address_, text);
          emit view->moduleChanged(view->module_address_, text);
        },
        Qt::QueuedConnection);
  }
  void OnSessionEnded(EndReason reason) override {
    QString text = QString::fromLatin1(EndReasonName(reason));
    QMetaObject::invokeMethod(
        view_, [view = view_, text] { emit view->sessionEnded(text); }, Qt::QueuedConnection);
  }

 private:
  CTavroView* view_;
  std::string serial_;  // observer calls come one at a time
};

CTavroView::CTavroView(QWidget* parent)
    : QWebEngineView(parent),
      page_(new TavroPage(PageStore::Profile(), this)),
      owner_calls_([this](OwnerCalls::Task task) {
        // Queued with the view as context: a task still queued when the view goes is dropped.
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
      }),
      session_pages_(*this, shown_filter_),
      edit_menu_(new QMenu(QStringLiteral("Edit"), this)) {
  setPage(page_);
  session_signals_ = std::make_unique<SessionSignals>(this);
  session().AddLineObserver(session_signals_.get());
  page_->SetCommandSink([this](const std::string& address) { DispatchPageAddress(address); });
  connect(page_, &TavroPage::documentComplete, this, &CTavroView::OnDocumentComplete);

  refresh_timer_.setInterval(Session::kTickPeriod);
  connect(&refresh_timer_, &QTimer::timeout, this, [this] { session().OnTick(); });

  edit_menu_->addAction(QStringLiteral("Cu&t\tCtrl+X"), this,
                        [this] { page_->triggerAction(QWebEnginePage::Cut); });
  edit_menu_->addAction(QStringLiteral("&Copy\tCtrl+C"), this,
                        [this] { page_->triggerAction(QWebEnginePage::Copy); });
  edit_menu_->addAction(QStringLiteral("&Paste\tCtrl+V"), this,
                        [this] { page_->triggerAction(QWebEnginePage::Paste); });
}

CTavroView::~CTavroView() {
  Shutdown();
}

void CTavroView::OnInitialUpdate(const std::string& connect_address) {
  session().Initialize();
  if (connect_address.empty()) {
    LoadPage(kConnectPage);
    return;
  }
  connecting_at_start_ = true;
  start_address_ = QString::fromStdString(connect_address);
  session().Connect(Utf8ToCp1251(connect_address));
}

void CTavroView::Shutdown() {
  owner_calls_.Release();
  refresh_timer_.stop();
  session().Shutdown();
  session().RemoveLineObserver(session_signals_.get());
}

void CTavroView::DispatchPageCommand(const std::string& text) {
  session_pages_.DispatchPageCommand(text);
}

void CTavroView::DispatchPageAddress(const std::string& encoded_address) {
  session_pages_.DispatchPageAddress(encoded_address);
}

void CTavroView::OnTerminalCommand() {
  emit terminalCommandSent();
}

std::string CTavroView::TerminalLineWords(std::string_view line) {
  return TypedLineWords(line);
}

namespace {

// The window's message for each of the session's notices.
constexpr std::pair<OwnerNotice, CTavroView::ViewMessage> kMessages[] = {
    {OwnerNotice::kLinkLost, CTavroView::WM_SHOW_LINK_LOST},
    {OwnerNotice::kConnectFailed, CTavroView::WM_LINK_FAILED},
    {OwnerNotice::kConnected, CTavroView::WM_LINK_CONNECTED},
    {OwnerNotice::kBatchDone, CTavroView::WM_BATCH_DONE},
};

}  // namespace

void CTavroView::SendMessage(ViewMessage message) {
  for (const auto& [notice, number] : kMessages) {
    if (number != message) continue;
    owner_calls_.CallAndWait([this, notice] { session().HandleNotice(notice); });
    return;
  }
}

void CTavroView::Notify(OwnerNotice notice) {
  for (const auto& [known, number] : kMessages) {
    if (known == notice) SendMessage(number);
  }
}

void CTavroView::CallPageFunction(const std::string& name, const std::vector<std::string>& args) {
  if (connecting_at_start_ && name == "BadConnect") {
    // The connect page was never shown: show it now, and its alert once it is there.
    connecting_at_start_ = false;
    bad_connect_pending_ = true;
    bad_connect_arguments_ = args;
    LoadPage(kConnectPage);
    return;
  }
  web_page_.CallPageFunction(name, args);
}

void CTavroView::CallPageFunctions(const std::vector<PageFunctionCall>& calls) {
  // What failed may not be on screen: the next tick sends all.
  web_page_.CallPageFunctions(calls, [this] { shown_filter_.Forget(); });
}

void CTavroView::LoadPage(int number) {
  // Loading is queued: a page command that ends the session runs inside the engine's own
  // navigation event, where starting another navigation is not safe.
  QMetaObject::invokeMethod(
      this, [this, number] { page_->LoadDocument(PageStore::PageUrl(number)); },
      Qt::QueuedConnection);
}

void CTavroView::StartTicks() {
  refresh_timer_.start();
}

void CTavroView::PostAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  // Bound to the view: a task still waiting when the window closes is dropped with it.
  QTimer::singleShot(delay, this, std::move(task));
}

void CTavroView::StopTicks() {
  refresh_timer_.stop();
}

void CTavroView::ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) {
  QMessageBox box(icon == BoxIcon::kError ? QMessageBox::Critical : QMessageBox::Warning,
                  QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  this);
  box.exec();
}

void CTavroView::OnSessionStarted(const QString& address) {
  module_address_ = address;
  RecentAddresses::Remember(address);
  emit moduleChanged(address, QString());
}

void CTavroView::OnDocumentComplete(const QUrl& url) {
  web_page_.AttachDocument(page_);
  shown_filter_.Forget();  // a new document shows none of the values sent to the one before
  if (url == PageStore::PageUrl(kMainPage)) connecting_at_start_ = false;
  if (url == PageStore::PageUrl(kConnectPage)) {
    // The field starts with the last address used; the others are offered.
    std::vector<std::string> addresses;
    std::vector<std::string> serials;
    for (const QString& address : RecentAddresses::Load()) {
      addresses.push_back(Utf8ToCp1251(address.toStdString()));
      serials.push_back(Utf8ToCp1251(RecentAddresses::SerialOf(address).toStdString()));
    }
    if (!addresses.empty()) {
      CallPageFunction("SetRecentAddresses", addresses);
      CallPageFunction("SetRecentSerials", serials);
    }
    if (std::exchange(bad_connect_pending_, false)) {
      // The field holds the address that failed, so that Enter tries that module again and
      // never another one.
      CallPageFunction("ShowAddress", {Utf8ToCp1251(start_address_.toStdString())});
      CallPageFunction("BadConnect", bad_connect_arguments_);
    }
  }
  // A link that went down before the main page was there (a module that closes right after
  // accepting) had nobody to tell: the page shows its cover now, with its way back.
  // The document may be reported before its load handler has run, and that handler takes the
  // cover away: the cover goes up once the load is over.
  if (url == PageStore::PageUrl(kMainPage) && !session().IsUp()) {
    page_->runJavaScript(
        QStringLiteral("(function(){function cover(){DisplayBadConnection('1');}"
                       "if(document.readyState==='complete')cover();"
                       "else window.addEventListener('load',cover);})()"));
  }
  emit documentComplete(url);
}

void CTavroView::contextMenuEvent(QContextMenuEvent* event) {
  // The browser's own menu is never shown; the right button brings up the Edit menu instead.
  event->accept();
}

bool CTavroView::event(QEvent* event) {
  // The engine takes mouse input in a child widget of its own, made when it first renders;
  // watch it for the right button.
  if (event->type() == QEvent::ChildPolished && focusProxy() != nullptr) {
    focusProxy()->installEventFilter(this);
  }
  return QWebEngineView::event(event);
}

bool CTavroView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // The keyboard's request for a context menu (Menu key, Shift+F10) brings up the Edit menu
    // too; the engine would report it as a mouse request, so it is taken before the engine.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Menu ||
        (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
      ShowEditMenu(mapToGlobal(rect().center()));
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) ShowEditMenu(mouse->globalPosition().toPoint());
  }
  return QWebEngineView::eventFilter(watched, event);
}

void CTavroView::ShowEditMenu(const QPoint& global_position) {
  edit_menu_->popup(global_position);
}

}  // namespace tavro
