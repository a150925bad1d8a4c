#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace tavro {

// The pages, the style sheet and the pictures, compiled into the program. Pages are stored
// under their numbers, everything else under its file name in capitals; a page names them in
// any case, relative to its own address in the "tavro" scheme.
class PageStore {
 public:
  static constexpr const char* kScheme = "tavro";
  static constexpr const char* kCommandScheme = "app";

  // Both schemes must be known to the engine before the application object exists.
  static void RegisterSchemes();

  // The engine profile that serves the store: off the record, nothing kept on disk.
  static QWebEngineProfile* Profile();

  static QUrl PageUrl(int number);

  // The stored entry for a name (any case, leading "/" and "./" ignored), or an empty path.
  static QString ResourcePath(const QString& name);
  static QByteArray MimeType(const QString& name);
};

// Serves the store to the engine; an unknown name fails to load.
class PageStoreSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// Page commands never load anything: navigations to "app:" are taken by the view before they
// happen, and anything else asking for such an address (a picture, a frame) is refused.
class PageCommandSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace tavro
