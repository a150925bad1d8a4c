/*
 * Turns one broker message into one module command line or a refusal with its reason. Decide tests
 * the topic's shape, the module name, the retained flag and the size, then the action with its
 * payload, and the first failed test ends it. Subscriptions uses wildcards that let through more
 * than Decide accepts, so Decide has to test the whole topic itself. The prefix and the modules
 * are set at construction, and Decide changes neither.
 */
#include "mqtt/command_filter.h"

#include <algorithm>
#include <cstdio>

#include "link/module_commands.h"
#include "mqtt/topic_names.h"

namespace tavro {

namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  // The size test must come first: std::equal reads as many characters of `word` as `text` has.
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
         });
}

// True for an empty text, so a caller that needs content tests for that itself. CR and LF fail,
// being below 0x20.
bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// How a refused payload appears in the log: short printable text quoted, anything else only
// by its size.
std::string DescribePayload(std::string_view payload) {
  if (payload.size() <= 32 && IsPrintableAscii(payload)) return "'" + std::string(payload) + "'";
  return std::to_string(payload.size()) + " bytes" +
         (IsPrintableAscii(payload) ? "" : ", not printable text");
}

// Two digits at `at` within [low, high].
bool TwoDigits(std::string_view text, size_t at, int low, int high) {
  // The caller must make sure that at + 1 still lies within the text.
  char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  int value = (a - '0') * 10 + (b - '0');
  return value >= low && value <= high;
}

// "yy/MM/dd,hh:mm:ss+zz", the form the module's clock command takes.
bool IsClockText(std::string_view text) {
  if (text.size() != 20) return false;
  static constexpr std::string_view kShape = "00/00/00,00:00:00+00";
  for (size_t i = 0; i < kShape.size(); ++i) {
    // A 0 in the shape stands for a digit, left to TwoDigits below; the + stands for either sign.
    // "24/05/06,07:08:09-02" passes.
    if (kShape[i] == '0') continue;
    if (kShape[i] == '+' ? (text[i] != '+' && text[i] != '-') : text[i] != kShape[i]) return false;
  }
  return TwoDigits(text, 0, 0, 99) && TwoDigits(text, 3, 1, 12) && TwoDigits(text, 6, 1, 31) &&
         TwoDigits(text, 9, 0, 23) && TwoDigits(text, 12, 0, 59) && TwoDigits(text, 15, 0, 59) &&
         TwoDigits(text, 18, 0, 14);
}

std::string ClockText(const std::tm& now) {
  // tm_year counts from 1900 and tm_mon from 0: 124 and 4 give "24/05".
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d+00", now.tm_year % 100,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  return text;
}

}  // namespace

CommandFilter::CommandFilter(std::string prefix, std::vector<Module> modules)
    : prefix_(std::move(prefix)), modules_(std::move(modules)) {}

std::vector<std::string> CommandFilter::Subscriptions() const {
  return {prefix_ + "/+/relay/+/set", prefix_ + "/+/clock/set", prefix_ + "/+/raw/send"};
}

CommandFilter::Decision CommandFilter::Decide(std::string_view topic, std::string_view payload,
                                              bool retained, const std::tm& now) const {
  Decision decision;
  // Set before the tests so that each refusal carries it. No action accepts an empty payload, so a
  // quiet decision is never an accepted one.
  decision.quiet = payload.empty();
  auto refuse = [&](std::string why) {
    decision.reason = why + " on " + topic_names::ForLog(topic);
    return decision;
  };
  // The slash test keeps the prefix "tavro" from matching "tavrox/..."; for a topic equal to the
  // prefix, substr gives an empty view, which fails it too.
  if (!topic.starts_with(prefix_) || topic.substr(prefix_.size(), 1) != "/") {
    return refuse("not a command topic");
  }
  std::string_view rest = topic.substr(prefix_.size() + 1);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return refuse("not a command topic");
  std::string_view name = rest.substr(0, slash);
  std::string_view action = rest.substr(slash + 1);
  auto module = std::find_if(modules_.begin(), modules_.end(),
                             [&](const Module& m) { return m.name == name; });
  if (module == modules_.end()) return refuse("unknown module");
  // Refusals before this point leave 0, which is also the first module's index.
  decision.module = static_cast<size_t>(module - modules_.begin());
  if (retained) return refuse("retained command ignored");
  if (payload.size() > kLargestPayload) {
    return refuse("payload too large (" + std::to_string(payload.size()) + " bytes)");
  }

  if (action == "relay/1/set" || action == "relay/2/set") {
    bool on = EqualsIgnoringCase(payload, "ON");
    if (!on && !EqualsIgnoringCase(payload, "OFF")) {
      return refuse("relay payload " + DescribePayload(payload) + " is not ON or OFF");
    }
    // action[6] is the relay digit: "relay/2/set" with "off" appends "2,0".
    decision.line = std::string(module_command::kRelay) + action[6] + "," + (on ? "1" : "0");
  } else if (action == "clock/set") {
    std::string text;
    if (EqualsIgnoringCase(payload, "now")) {
      text = ClockText(now);
    } else if (IsClockText(payload)) {
      text = payload;
    } else {
      return refuse("clock payload " + DescribePayload(payload) +
                    " is neither 'now' nor yy/MM/dd,hh:mm:ss+zz");
    }
    decision.line = std::string(module_command::kClock) + text;
  } else if (action == "raw/send") {
    if (!module->raw_commands) return refuse("raw commands are not allowed for this module");
    // Payloads of 51 to 64 bytes pass the general limit and stop here.
    if (payload.empty() || payload.size() > kLongestRawCommand || !IsPrintableAscii(payload)) {
      return refuse("raw command " + DescribePayload(payload) +
                    " is not one line of 1 to 50 printable characters");
    }
    decision.line = payload;
  } else {
    return refuse("unknown command");
  }
  // No accepted payload can hold CR or LF, so it cannot carry a second line.
  decision.line += "\r\n";
  decision.accepted = true;
  return decision;
}

}  // namespace tavro
