#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavro::ctl {

// One option a subcommand takes: "--json" (a flag) or "--wait SECONDS" (with a value).
struct OptionSpec {
  const char* name;      // with its dashes
  const char* argument;  // null for a flag
  const char* help;
  const char* also = nullptr;  // a second spelling taken alike and not shown in the help
};

// A subcommand's arguments after its name: options (anywhere, "--name value" or "--name=value",
// repeatable) and the positional words in order; "--" ends the options.
class CommandLine {
 public:
  // Reads `words` against `options`; on a mistake returns nothing and says why in *error.
  static std::optional<CommandLine> Parse(const std::vector<std::string>& words,
                                          const std::vector<OptionSpec>& options,
                                          std::string* error);

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The last value given for the option, or `fallback`.
  std::string Value(const std::string& name, const std::string& fallback = {}) const;
  std::vector<std::string> Values(const std::string& name) const;
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  std::multimap<std::string, std::string> values_;
  std::vector<std::string> positional_;
};

// Seconds as a number from 0 to 3600 (fractions allowed), or nothing.
std::optional<double> ReadSeconds(const std::string& text);
// Seconds above 0, at most 3600: a time-out of nothing could never be met.
std::optional<double> ReadTimeout(const std::string& text);

}  // namespace tavro::ctl
