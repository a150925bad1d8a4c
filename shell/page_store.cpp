/*
 * Registers two URL schemes and answers the engine's requests for them: one serves the compiled-in
 * resources, the other refuses everything. RegisterSchemes has to run first, before the
 * application object; Profile needs that object, as it makes it the profile's parent. For a store
 * request, ResourcePath finds the entry and MimeType derives its type from the same name.
 */
#include "shell/page_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tavro {

void PageStore::RegisterSchemes() {
  QWebEngineUrlScheme store(kScheme);
  store.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  store.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                 QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(store);

  QWebEngineUrlScheme commands(kCommandScheme);
  commands.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  commands.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(commands);
}

QWebEngineProfile* PageStore::Profile() {
  static QWebEngineProfile* profile = [] {
    auto* made = new QWebEngineProfile(qApp);
    // Installing a handler does not pass ownership to the profile, so each handler gets the
    // profile as its parent.
    made->installUrlSchemeHandler(kScheme, new PageStoreSchemeHandler(made));
    made->installUrlSchemeHandler(kCommandScheme, new PageCommandSchemeHandler(made));
    return made;
  }();
  return profile;
}

QUrl PageStore::PageUrl(int number) {
  return QUrl(QStringLiteral("%1://store/%2").arg(QLatin1String(kScheme)).arg(number));
}

QString PageStore::ResourcePath(const QString& name) {
  QString key = name;
  // Strips prefixes in any mix: "/./a.gif" becomes "./a.gif", then "a.gif".
  while (key.startsWith(QLatin1Char('/')) || key.startsWith(QLatin1String("./"))) {
    key.remove(0, key.startsWith(QLatin1Char('/')) ? 1 : 2);
  }
  // The store is flat, so a slash still left, as in "sub/a.gif" or "../a.gif", means there is no
  // such entry.
  if (key.isEmpty() || key.contains(QLatin1Char('/'))) return {};
  QString path = QStringLiteral(":/store/") + key.toUpper();
  return QFile::exists(path) ? path : QString();
}

// Goes by the ending alone; a page's number has none and falls through to HTML, as does an unknown
// ending.
QByteArray PageStore::MimeType(const QString& name) {
  QString upper = name.toUpper();
  if (upper.endsWith(QLatin1String(".CSS"))) return "text/css";
  if (upper.endsWith(QLatin1String(".GIF"))) return "image/gif";
  if (upper.endsWith(QLatin1String(".JPG")) || upper.endsWith(QLatin1String(".JPEG")))
    return "image/jpeg";
  if (upper.endsWith(QLatin1String(".PNG"))) return "image/png";
  // Pages are stored under their numbers; their head names their code page.
  return "text/html";
}

void PageStoreSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  QString name = job->requestUrl().path();
  QString path = PageStore::ResourcePath(name);
  if (path.isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads the file after this method has returned, so the job owns it and deletes it
  // when done.
  auto* file = new QFile(path, job);
  if (!file->open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(PageStore::MimeType(name), file);
}

void PageCommandSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

}  // namespace tavro
