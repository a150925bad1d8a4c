/*
 * Calls script functions of a web page by name and reports how each call went. The name and the
 * windows-1251 arguments become JSON string literals inside a small wrapper script, which catches
 * errors and returns an object saying whether the function ran. The engine answers later, through
 * a callback that records a failure and passes the outcome to the caller. A document has to be
 * attached before the first call.
 */
#include "bridge/web_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariantMap>
#include <QWebEnginePage>

#include "bridge/cp1251.h"

namespace tavro {

namespace {
QString JsonString(const std::string& cp1251) {
  // QJsonDocument takes only an array or an object at its top, so the string travels in an array
  // of one and the brackets are cut off afterwards: ["abc"] leaves "abc", quotes included.
  QJsonArray wrapper{QString::fromStdString(Cp1251ToUtf8(cp1251))};
  QByteArray json = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
  // "[...]" → the string literal inside; JSON strings are valid script string literals once
  // the two line separators that older engines reject are escaped too.
  QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
  literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
  literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
  return literal;
}
}  // namespace

void CWebPage::RecordError(const std::string& reason) {
  m_lastError = "JSCall Error:\n" + reason;
}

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
  QString args;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) args += QLatin1Char(',');
    args += JsonString(arguments[i]);
  }
  // The name is looked up as one property of window, so a dotted path is not followed. Both values
  // go into a single arg call, which fills the places in one pass; with two chained calls, a "%2"
  // inside the name would be replaced as well.
  return QStringLiteral(
             "(function(){var f=window[%1];"
             "if(typeof f!=='function')return{ran:false,reason:'Unknown name.'};"
             "try{var r=f.apply(window,[%2]);"
             "return{ran:true,result:(r===undefined?null:r)};}"
             "catch(e){return{ran:false,reason:String(e)};}})()")
      .arg(JsonString(name), args);
}

// False means that no document is attached and done will not be called. True means only that the
// script was handed to the engine; whether the function ran is known when done is called.
bool CWebPage::CallPageFunction(const std::string& name, const std::vector<std::string>& arguments,
                                Done done) {
  if (m_document.isNull()) {
    RecordError("NULL pointer");
    RecordError("Cannot GetScript");
    return false;
  }
  // The page may be gone before the engine answers: the callback is only ever run by the page
  // object itself, and `this` outlives it (the view owns both and destroys the page first).
  m_document->runJavaScript(
      BuildCallScript(name, arguments), [this, done = std::move(done)](const QVariant& value) {
        // An answer that is not an object gives an empty map, so it counts as not run and gets the
        // fallback reason.
        QVariantMap outcome = value.toMap();
        bool ran = outcome.value(QStringLiteral("ran")).toBool();
        if (!ran) {
          QString reason = outcome.value(QStringLiteral("reason")).toString();
          RecordError(reason.isEmpty() ? "The page did not run the call." : reason.toStdString());
        }
        if (done) done(ran, outcome.value(QStringLiteral("result")));
      });
  return true;
}

bool CWebPage::CallPageFunction(const std::string& name, Done done) {
  // The vector type is spelled out to reach the overload above; bare braces could match a string
  // parameter too.
  return CallPageFunction(name, std::vector<std::string>{}, std::move(done));
}
bool CWebPage::CallPageFunction(const std::string& name, const std::string& a1, Done done) {
  return CallPageFunction(name, std::vector<std::string>{a1}, std::move(done));
}
bool CWebPage::CallPageFunction(const std::string& name, const std::string& a1,
                                const std::string& a2, Done done) {
  return CallPageFunction(name, std::vector<std::string>{a1, a2}, std::move(done));
}
bool CWebPage::CallPageFunction(const std::string& name, const std::string& a1,
                                const std::string& a2, const std::string& a3, Done done) {
  return CallPageFunction(name, std::vector<std::string>{a1, a2, a3}, std::move(done));
}
bool CWebPage::CallPageFunction(const std::string& name, const std::string& a1,
                                const std::string& a2, const std::string& a3, const std::string& a4,
                                Done done) {
  return CallPageFunction(name, std::vector<std::string>{a1, a2, a3, a4}, std::move(done));
}

}  // namespace tavro
