/*
 * Sorts command words into positional ones and option values checked against a list of known
 * options, and reads durations in seconds. Values are stored under the option's main name,
 * whichever spelling was typed, so lookups must use that name.
 */
#include "tavroctl/command_line.h"

#include <charconv>

namespace tavro::ctl {

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& words,
                                              const std::vector<OptionSpec>& options,
                                              std::string* error) {
  CommandLine line;
  bool options_end = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    // A lone "-" and an empty word count as positional, while "-5" is looked up as an option
    // unless it follows "--".
    if (options_end || word.size() < 2 || word[0] != '-' || word == "-") {
      line.positional_.push_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    std::optional<std::string> value;
    // Only the first '=' splits, so "--a=b=c" has the value "b=c"; a word with a single dash is
    // not split.
    if (size_t equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word.resize(equals);
    }
    const OptionSpec* known = nullptr;
    for (const OptionSpec& option : options) {
      if (word == option.name || (option.also != nullptr && word == option.also)) known = &option;
    }
    if (known == nullptr) {
      *error = "unknown option '" + word + "'";
      return std::nullopt;
    }
    // A null argument marks a switch; even "--name=" is refused for it, since an empty value still
    // counts as given.
    if (known->argument == nullptr) {
      if (value) {
        *error = "option " + word + " takes no value";
        return std::nullopt;
      }
      line.values_.emplace(known->name, "");
      continue;
    }
    if (!value) {
      if (i + 1 >= words.size()) {
        *error = "option " + word + " needs " + known->argument;
        return std::nullopt;
      }
      // The next word is taken whatever it looks like, even "--" or another option's name.
      value = words[++i];
    }
    line.values_.emplace(known->name, *value);
  }
  return line;
}

// The fallback serves only when the name has no entry: "--name=" yields an empty string.
std::string CommandLine::Value(const std::string& name, const std::string& fallback) const {
  auto range = values_.equal_range(name);
  if (range.first == range.second) return fallback;
  return std::prev(range.second)->second;
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  std::vector<std::string> all;
  auto range = values_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) all.push_back(it->second);
  return all;
}

// The whole text must be a number from 0 to 3600, both included: "2.5" passes, "5s" fails because
// parsing stops at the 's'.
std::optional<double> ReadSeconds(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Written so that "nan" fails it as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(value >= 0 && value <= 3600)) {
    return std::nullopt;
  }
  return value;
}

// As ReadSeconds, but zero is refused too.
std::optional<double> ReadTimeout(const std::string& text) {
  std::optional<double> seconds = ReadSeconds(text);
  if (!seconds || *seconds <= 0) return std::nullopt;
  return seconds;
}

}  // namespace tavro::ctl
