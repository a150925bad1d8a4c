/*
 * Builds script text for calls of a page's global functions and hands it to the attached
 * QWebEnginePage. Names and arguments first become string literals, then go into a wrapper script
 * that catches exceptions and returns an outcome. That outcome reaches a callback later, which
 * stores a failure in m_lastError before it runs the caller's own callback.
 */
#include "shell/web_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariantMap>
#include <QWebEnginePage>

#include "link/cp1251.h"

namespace tavro {

namespace {
// The text goes into a one-element array because QJsonDocument writes arrays and objects, not a
// bare string. The quotes stay in the result: a"b comes back as "a\"b".
QString JsonString(const std::string& cp1251) {
  QJsonArray wrapper{QString::fromStdString(Cp1251ToUtf8(cp1251))};
  QByteArray json = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
  // "[...]" → the string literal inside; JSON strings are valid script string literals once
  // the two line separators that older engines reject are escaped too.
  QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
  literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
  literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
  return literal;
}

// No arguments give an empty string, so the script then applies the function to [].
QString JsonArguments(const std::vector<std::string>& arguments) {
  QString args;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) args += QLatin1Char(',');
    args += JsonString(arguments[i]);
  }
  return args;
}
}  // namespace

// Replaces the reason before it; a call that succeeds later does not clear it.
void CWebPage::RecordError(const std::string& reason) {
  m_lastError = "JSCall Error:\n" + reason;
}

// A null document is refused and leaves the earlier one attached.
bool CWebPage::AttachDocument(QWebEnginePage* document) {
  if (document == nullptr) {
    RecordError("NULL pointer");
    return false;
  }
  m_document = document;
  return true;
}

QString CWebPage::BuildCallScript(const std::string& name,
                                  const std::vector<std::string>& arguments) {
  // Both texts go in through one arg() call: chained calls would also replace a "%2" that stands
  // inside the name.
  return QStringLiteral(
             "(function(){var f=window[%1];"
             "if(typeof f!=='function')return{ran:false,reason:'Unknown name.'};"
             "try{var r=f.apply(window,[%2]);"
             "return{ran:true,result:(r===undefined?null:r)};}"
             "catch(e){return{ran:false,reason:String(e)};}})()")
      .arg(JsonString(name), JsonArguments(arguments));
}

QString CWebPage::BuildCallsScript(const std::vector<PageFunctionCall>& calls) {
  QString body;
  for (const PageFunctionCall& call : calls) {
    body += QStringLiteral("c(%1,[%2]);").arg(JsonString(call.name), JsonArguments(call.args));
  }
  return QStringLiteral(
             "(function(){var failed=[];"
             "function c(n,a){var f=window[n];"
             "if(typeof f!=='function'){failed.push(n+': Unknown name.');return;}"
             "try{f.apply(window,a);}catch(e){failed.push(n+': '+String(e));}}"
             "%1return failed;})()")
      .arg(body);
}

// With a document attached, an empty list succeeds at once: no script runs and `failed` is not
// called.
bool CWebPage::CallPageFunctions(const std::vector<PageFunctionCall>& calls,
                                 std::function<void()> failed) {
  // QPointer turns null when the page is destroyed, so this covers a page that is gone as well as
  // one never attached.
  if (m_document.isNull()) {
    RecordError("Cannot GetScript");
    return false;
  }
  if (calls.empty()) return true;
  // As for one call: only the page object runs the callback, and `this` outlives it.
  m_document->runJavaScript(BuildCallsScript(calls),
                            [this, alive = std::weak_ptr<char>(m_alive),
                             failed = std::move(failed)](const QVariant& value) {
                              if (alive.expired()) return;
                              // Must come before toList(): an invalid value converts to an empty
                              // list, which would pass for success.
                              if (!value.isValid()) {
                                RecordError("The page did not run the calls.");
                              } else if (QVariantList errors = value.toList(); !errors.isEmpty()) {
                                RecordError(errors.back().toString().toStdString());
                              } else {
                                return;
                              }
                              // Reached only after an error was recorded, so the callback can read
                              // it from LastError().
                              if (failed) failed();
                            });
  return true;
}

bool CWebPage::CallPageFunction(const std::string& name, const std::vector<std::string>& arguments,
                                Done done) {
  if (m_document.isNull()) {
    RecordError("Cannot GetScript");
    return false;
  }
  m_document->runJavaScript(
      BuildCallScript(name, arguments),
      [this, alive = std::weak_ptr<char>(m_alive), done = std::move(done)](const QVariant& value) {
        if (alive.expired()) return;
        QVariantMap outcome = value.toMap();
        // An invalid value becomes an empty map, so `ran` is false and the reason is empty, which
        // selects the general message below.
        bool ran = outcome.value(QStringLiteral("ran")).toBool();
        if (!ran) {
          QString reason = outcome.value(QStringLiteral("reason")).toString();
          RecordError(reason.isEmpty() ? "The page did not run the call." : reason.toStdString());
        }
        // Runs after a failure too, then with an invalid QVariant as the result.
        if (done) done(ran, outcome.value(QStringLiteral("result")));
      });
  return true;
}

}  // namespace tavro
