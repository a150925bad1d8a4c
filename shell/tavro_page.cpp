#include "shell/tavro_page.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWidget>

namespace tavro {

TavroPage::TavroPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::loadingChanged, this, &TavroPage::OnLoadingChanged);
  connect(this, &QWebEnginePage::loadFinished, this, &TavroPage::OnLoadFinished);
  document_asker_.setInterval(kDocumentAskPeriodMs);
  connect(&document_asker_, &QTimer::timeout, this, &TavroPage::AskDocument);
}

void TavroPage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
  if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) return;
  // A page command also reports a start, but it never replaces the document.
  if (IsPageCommand(info.url())) return;
  // A load the program started itself is already expected; the engine does not always report
  // its start either (not when a cancelled page command is still counted as loading).
  if (info.url() != pending_document_) ExpectDocument(info.url());
}

void TavroPage::LoadDocument(const QUrl& url) {
  ExpectDocument(url);
  load(url);
}

void TavroPage::ExpectDocument(const QUrl& url) {
  pending_document_ = url;
  ++load_number_;
  asking_since_.start();
  document_asker_.start();
}

void TavroPage::OnLoadFinished() {
  if (!pending_document_.isEmpty()) AskDocument();
}

// The engine's own verdict cannot be trusted: a page that sends a command from its load handler
// has its load reported as failed, and nothing else follows; and an answer to a script is
// dropped when a page command starts while it is on its way. So the document is asked, again
// and again until it answers. Each document is marked with the number of the load that brought
// it, in a script world of the program's own that the page cannot see: an old document at the
// same address is never taken for the new one, and a lost answer can be given again.
void TavroPage::AskDocument() {
  if (pending_document_.isEmpty() || asking_since_.elapsed() > kDocumentAskLimitMs) {
    document_asker_.stop();
    return;
  }
  static const QString kQuestion = QStringLiteral(
      "(function(address,load){var mark=window.__tavroLoad;"
      "if(mark!==undefined)return mark===load?'new':'old';"
      "if(document.readyState==='loading'||location.href!==address)return 'wait';"
      "window.__tavroLoad=load;return 'new';})(%1,%2)");
  QUrl expected = pending_document_;
  quint64 load = load_number_;
  QByteArray address = QJsonDocument(QJsonArray{QString::fromUtf8(expected.toEncoded())})
                           .toJson(QJsonDocument::Compact);
  QString question = kQuestion.arg(QString::fromUtf8(address.mid(1, address.size() - 2))).arg(load);
  runJavaScript(
      question, QWebEngineScript::ApplicationWorld,
      [this, alive = std::weak_ptr<char>(alive_), expected, load](const QVariant& answer) {
        if (alive.expired()) return;
        if (load != load_number_ || pending_document_ != expected) return;
        if (answer.toString() != QLatin1String("new")) return;
        pending_document_.clear();
        document_asker_.stop();
        // Nothing to go back to, whatever asks (mouse buttons, keys, a page's script).
        history()->clear();
        emit documentComplete(expected);
      });
}

bool TavroPage::IsPageCommand(const QUrl& url) {
  // The engine hands the scheme over in lower case, however the page wrote it.
  return url.scheme() == QLatin1String("app");
}

bool TavroPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  // Going back or forward would leave a running session behind the connect page: the program
  // decides which page shows, never the history.
  if (type == NavigationTypeBackForward) return false;
  if (!IsPageCommand(url)) return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
  if (command_sink_) command_sink_(url.toEncoded(QUrl::FullyEncoded).toStdString());
  return false;
}

namespace {

// The pages' boxes are the program's own: its name as the title (never the page's address) and
// Russian buttons, as the pages' texts are.
QWidget* BoxParent(QWebEnginePage* page) {
  auto* view = qobject_cast<QWidget*>(page->parent());
  return view != nullptr ? view->window() : nullptr;
}

}  // namespace

void TavroPage::javaScriptAlert(const QUrl&, const QString& text) {
  if (alert_sink_) {
    alert_sink_(text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavro"), text, QMessageBox::Ok,
                  BoxParent(this));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("ОК"));
  box.exec();
}

bool TavroPage::javaScriptConfirm(const QUrl&, const QString& text) {
  if (confirm_sink_) return confirm_sink_(text);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Tavro"), text,
                  QMessageBox::Ok | QMessageBox::Cancel, BoxParent(this));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("ОК"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
  box.setDefaultButton(QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace tavro
