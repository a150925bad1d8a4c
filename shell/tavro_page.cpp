#include "shell/tavro_page.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>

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
}

void TavroPage::OnLoadFinished() {
  // The engine's success flag cannot be trusted here: a page that sends a command from its
  // load handler has its own load reported as failed. Ask the document itself instead.
  if (!pending_document_.isEmpty()) CheckDocument(pending_document_, kDocumentChecks);
}

void TavroPage::CheckDocument(const QUrl& expected, int checks_left) {
  runJavaScript(QStringLiteral("[document.readyState, location.href]"),
                [this, expected, checks_left](const QVariant& answer) {
                  if (pending_document_ != expected) return;  // another load took over
                  QStringList state = answer.toStringList();
                  // A page command that starts while the question is on its way makes the
                  // engine drop the answer; the document is there all the same: ask again.
                  if (state.size() != 2 || state[0] == QLatin1String("loading")) {
                    if (checks_left > 1) {
                      QTimer::singleShot(kDocumentCheckPauseMs, this,
                                         [this, expected, checks_left] {
                                           if (pending_document_ == expected)
                                             CheckDocument(expected, checks_left - 1);
                                         });
                    }
                    return;
                  }
                  if (QUrl(state[1]) != expected) return;  // an error page, not ours
                  pending_document_.clear();
                  emit documentComplete(expected);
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
