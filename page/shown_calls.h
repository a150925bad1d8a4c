#pragma once

#include <map>
#include <string>
#include <vector>

#include "page/page_host.h"

namespace tavro {

// What the main page's status displays already show, as the calls that put it there.
//
// The refresh tick hands the whole record to the page every 450 ms, and most of it is the same
// as last time. A call of a display that only shows its arguments — and that nothing else on the
// page changes — is left out when the same call already reached this document: no script, no
// style recalculation, no frame. Calls of every other function always go through.
// Forget() whenever the calls may no longer be on screen: a new document, or a page that said a
// call of its batch failed.
class ShownCalls {
 public:
  // `calls` without those whose effect the page already shows; the rest count as shown from now.
  std::vector<PageFunctionCall> Unshown(const std::vector<PageFunctionCall>& calls);

  void Forget() { shown_.clear(); }

  // Whether `name` is a display that shows its arguments and nothing else changes.
  static bool IsPlainDisplay(const std::string& name);

 private:
  // Display (with the element number, for the displays that are one per relay, input, circuit)
  // → the arguments last sent to it.
  std::map<std::string, std::vector<std::string>> shown_;
};

}  // namespace tavro
