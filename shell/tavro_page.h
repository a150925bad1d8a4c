#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineLoadingInfo;
#include <functional>
#include <memory>
#include <string>

namespace tavro {

// The browser page: takes every "app:" navigation before it happens and hands its command on.
class TavroPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using CommandSink = std::function<void(const std::string& encoded_address)>;
  using AlertSink = std::function<void(const QString& text)>;
  using ConfirmSink = std::function<bool(const QString& text)>;

  explicit TavroPage(QWebEngineProfile* profile, QObject* parent = nullptr);

  // Loads a page and reports it with documentComplete once it is there.
  void LoadDocument(const QUrl& url);

  // Where page commands go: the whole "app:" address as the engine reports it (percent-encoded
  // ASCII). Set by the view; tests set a recorder.
  void SetCommandSink(CommandSink sink) { command_sink_ = std::move(sink); }
  // Alert and confirm boxes of the page: the engine's own boxes unless a sink is set.
  void SetAlertSink(AlertSink sink) { alert_sink_ = std::move(sink); }
  void SetConfirmSink(ConfirmSink sink) { confirm_sink_ = std::move(sink); }

 signals:
  // A new document of the store has finished loading. Sent once per document: the failed
  // loads that every cancelled page command reports do not count, and neither does a page
  // whose own load ended as a failure because it sent a command while loading.
  void documentComplete(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  void javaScriptAlert(const QUrl& origin, const QString& text) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& text) override;

 private:
  // A page's command rather than a document: an "app:" address.
  static bool IsPageCommand(const QUrl& url);

  void OnLoadingChanged(const QWebEngineLoadingInfo& info);
  void OnLoadFinished();
  void ExpectDocument(const QUrl& url);
  void AskDocument();

  static constexpr int kDocumentAskPeriodMs = 40;
  static constexpr int kDocumentAskLimitMs = 20000;

  QUrl pending_document_;  // the load under way, until its document has been reported
  quint64 load_number_ = 0;
  QTimer document_asker_;
  // The engine runs pending answers while it destroys the page, after this part of it is gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  QElapsedTimer asking_since_;
  CommandSink command_sink_;
  AlertSink alert_sink_;
  ConfirmSink confirm_sink_;
};

}  // namespace tavro
