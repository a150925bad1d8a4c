#include "shell/tavro_page.h"

#include "shell/page_command_address.h"

namespace tavro {

TavroPage::TavroPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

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
