#include "shell/tavro_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

#include "shell/page_command_address.h"

namespace tavro {

TavroPage::TavroPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::loadingChanged, this, &TavroPage::OnLoadingChanged);
  connect(this, &QWebEnginePage::loadFinished, this, &TavroPage::OnLoadFinished);
}

void TavroPage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
  if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) return;
  QByteArray address = info.url().toEncoded(QUrl::FullyEncoded);
  // A page command also reports a start, but it never replaces the document.
  if (PageCommandFromAddress(std::string_view(address.constData(), address.size()))) return;
  pending_document_ = info.url();
  CheckDocument(pending_document_, kDocumentChecks);
}

void TavroPage::OnLoadFinished() {
  // The engine's own verdict cannot be trusted: a page that sends a command from its load
  // handler has its load reported as failed, and nothing else follows. The document tells.
  if (!pending_document_.isEmpty()) CheckDocument(pending_document_, kDocumentChecks);
}

void TavroPage::CheckDocument(const QUrl& expected, int checks_left) {
  // Each document is marked once it has been reported, in a script world of the program's own
  // that the page cannot see: an old document with the same address is not taken for the new.
  static const QString kQuestion = QStringLiteral(
      "(function(address){if(window.__tavroReported)return 'old';"
      "if(document.readyState==='loading'||location.href!==address)return 'wait';"
      "window.__tavroReported=true;return 'new';})(%1)");
  QString address = QString::fromUtf8(expected.toEncoded(QUrl::FullyEncoded));
  QString literal =
      QString::fromUtf8(QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact));
  literal = literal.mid(1, literal.size() - 2);
  runJavaScript(kQuestion.arg(literal), QWebEngineScript::ApplicationWorld,
                [this, expected, checks_left](const QVariant& answer) {
                  if (pending_document_ != expected) return;  // reported, or another load
                  if (answer.toString() == QLatin1String("new")) {
                    pending_document_.clear();
                    emit documentComplete(expected);
                    return;
                  }
                  // Not there yet, the old document still shown, or the engine dropped the
                  // answer because a page command started meanwhile: ask again shortly.
                  if (checks_left <= 1) return;
                  QTimer::singleShot(kDocumentCheckPauseMs, this, [this, expected, checks_left] {
                    if (pending_document_ == expected) CheckDocument(expected, checks_left - 1);
                  });
                });
}

bool TavroPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  QByteArray address = url.toEncoded(QUrl::FullyEncoded);
  std::optional<std::string> command =
      PageCommandFromAddress(std::string_view(address.constData(), address.size()));
  if (!command) return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
  if (!command->empty() && command_sink_) command_sink_(*command);
  return false;
}

void TavroPage::javaScriptAlert(const QUrl& origin, const QString& text) {
  if (alert_sink_) {
    alert_sink_(text);
    return;
  }
  QWebEnginePage::javaScriptAlert(origin, text);
}

bool TavroPage::javaScriptConfirm(const QUrl& origin, const QString& text) {
  if (confirm_sink_) return confirm_sink_(text);
  return QWebEnginePage::javaScriptConfirm(origin, text);
}

}  // namespace tavro
