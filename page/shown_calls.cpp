#include "page/shown_calls.h"

#include "page/page_functions.h"

namespace tavro {

namespace {

struct PlainDisplay {
  const char* name;
  bool numbered;  // the first argument names which of several elements it shows
};

// The status displays of the main page. Each one rewrites its elements from its arguments alone,
// and no other script of the page touches those elements or what they remember.
constexpr PlainDisplay kPlainDisplays[] = {
    {page_function::kUpdateTime, false},       {page_function::kUpdateTemperatures, false},
    {page_function::kUpdateRelay, true},       {page_function::kUpdateInput, true},
    {page_function::kUpdateCircuit, true},     {page_function::kUpdateAdc, false},
    {page_function::kUpdateStatistics, false}, {page_function::kUpdateError, false},
    {page_function::kUpdateGsmStatus, false},
};

const PlainDisplay* FindDisplay(const std::string& name) {
  for (const PlainDisplay& display : kPlainDisplays) {
    if (name == display.name) return &display;
  }
  return nullptr;
}

}  // namespace

bool ShownCalls::IsPlainDisplay(const std::string& name) {
  return FindDisplay(name) != nullptr;
}

std::vector<PageFunctionCall> ShownCalls::Unshown(const std::vector<PageFunctionCall>& calls) {
  std::vector<PageFunctionCall> unshown;
  unshown.reserve(calls.size());
  for (const PageFunctionCall& call : calls) {
    const PlainDisplay* display = FindDisplay(call.name);
    if (display != nullptr) {
      std::string key = call.name;
      if (display->numbered) {
        // A numbered display without its number is passed on for the page to judge.
        if (call.args.empty()) {
          unshown.push_back(call);
          continue;
        }
        key.push_back('\0');
        key += call.args.front();
      }
      auto [place, added] = shown_.try_emplace(std::move(key), call.args);
      if (!added) {
        if (place->second == call.args) continue;
        place->second = call.args;
      }
    }
    unshown.push_back(call);
  }
  return unshown;
}

}  // namespace tavro
