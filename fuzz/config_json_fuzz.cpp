// The text of a configuration file, as a user may hand any file to "Load configuration into
// module…": read and checked, and when accepted, planned against the factory configuration.
//
// Promises checked:
//  - reading never crashes and gives either a configuration or at least one problem, never both;
//  - an accepted configuration is written back to a text that reads as the same configuration;
//  - every line of its plan is one whole module command line: "$NX," first, CR LF last and
//    nowhere else, at most 63 characters, no NUL, so no file can smuggle a second command.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_json.h"
#include "config/write_plan.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavro;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ConfigReadResult read = ConfigFromJson(text);
  FUZZ_CHECK(read.ok() != !read.problems.empty());
  if (!read.ok()) return 0;

  ConfigReadResult again = ConfigFromJson(ConfigToJson(*read.config));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again.config == *read.config);

  WriteChoice everything;
  everything.replace_table = true;
  for (const PlannedLine& planned : PlanWrite(ModuleConfig{}, *read.config, everything).lines) {
    const std::string& line = planned.line;
    FUZZ_CHECK(line.size() >= 6 && line.size() <= 63);
    FUZZ_CHECK(line.rfind("$NX,", 0) == 0);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == line.size() - 2);
    FUZZ_CHECK(line.compare(line.size() - 2, 2, "\r\n") == 0);
  }
  return 0;
}
