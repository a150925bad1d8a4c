/*
 * Carries an unfinished line over from one call to the next, so a command split between two reads
 * comes out whole when its LF arrives.
 */
#include "nxsim/line_assembler.h"

namespace tavro {

std::vector<std::string> LineAssembler::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (c == '\n') {
      if (!overlong_) {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        lines.push_back(std::move(line_));
      }
      line_.clear();
      overlong_ = false;
      continue;
    }
    if (overlong_) continue;
    // A CR counts towards the limit too.
    if (line_.size() >= kMaxLineLength) {
      overlong_ = true;
      line_.clear();
      continue;
    }
    line_ += c;
  }
  return lines;
}

}  // namespace tavro
