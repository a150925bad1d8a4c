#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_checks.h"
#include "config/module_config.h"

namespace tavro {

// The text of a configuration file: one UTF-8 JSON document that says what it is
// ("format": "tavro-module-configuration") and in which version of the format.
//
// Written with a fixed key order, two-space indents and one value per line, so that two saved
// files compare line by line with any text diff. The secrets are written only when the
// configuration holds them.
std::string ConfigToJson(const ModuleConfig& config);

constexpr const char* kConfigFormatName = "tavro-module-configuration";

// What reading a configuration gave: the configuration, or why it was refused.
struct ConfigReadResult {
  std::optional<ModuleConfig> config;
  std::vector<ConfigProblem> problems;  // empty when config is there

  bool ok() const { return config.has_value(); }
  // The problems, one per line.
  std::string Message() const;
};

// Reads and checks a whole configuration text. Refuses, with a message that names the place,
// an empty text, binary data, text that is not UTF-8, a document cut short or otherwise not
// JSON, another kind of document, an unknown or newer format version, an unknown or repeated
// key, a value of the wrong type, a missing value, a slot number outside 1..20 or given twice,
// and every value the forms would refuse (CheckConfig; all of those are listed).
ConfigReadResult ConfigFromJson(std::string_view text);

}  // namespace tavro
