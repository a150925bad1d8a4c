#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page/page_host.h"

class QWebEnginePage;

namespace tavro {

// Calls global script functions of the loaded page by name with text arguments.
//
// The engine runs scripts asynchronously, so a call reports in two steps:
//  - CallPageFunction returns false at once, with the reason in LastError(), when no document
//    is attached; otherwise it queues the call and returns true. Calls run in the order made.
//  - When the page has run it, the outcome arrives: a missing function or a script that throws
//    is recorded in LastError() ("JSCall Error:\n" + reason), and the optional `done` callback
//    gets whether the function ran and what it returned.
// Arguments are 8-bit windows-1251 texts; each reaches the script as a string parameter, passed
// as a JSON string literal, so no text can change the script that runs.
class CWebPage {
 public:
  using Done = std::function<void(bool ran, const QVariant& result)>;

  CWebPage() = default;
  virtual ~CWebPage() = default;

  // Called when a page has finished loading: calls from now on go to that page's document, which
  // shows none of the values sent to the one before.
  bool AttachDocument(QWebEnginePage* document);

  bool CallPageFunction(const std::string& name, const std::vector<std::string>& arguments,
                        Done done = nullptr);

  // Several calls in one script, run in order; each is guarded, so a missing function or one
  // that throws does not stop the next. Returns false at once when no document is attached;
  // failures reported by the page are recorded in LastError() (the last one wins).
  // `failed`, when given, runs once the page has said that a call did not run.
  bool CallPageFunctions(const std::vector<PageFunctionCall>& calls,
                         std::function<void()> failed = nullptr);

  const std::string& LastError() const { return m_lastError; }

  // The script text that one call runs (exposed for tests of the quoting).
  static QString BuildCallScript(const std::string& name,
                                 const std::vector<std::string>& arguments);
  static QString BuildCallsScript(const std::vector<PageFunctionCall>& calls);

 private:
  void RecordError(const std::string& reason);

  QPointer<QWebEnginePage> m_document;
  std::string m_lastError;
  // Answers can arrive after this object is gone (a page runs its pending callbacks when it is
  // destroyed, which may be later): they hold a weak view of this and then do nothing.
  std::shared_ptr<char> m_alive = std::make_shared<char>();
};

}  // namespace tavro
