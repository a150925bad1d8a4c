#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Cuts the bytes a client sends into command lines. A line ends at LF; a CR before it is
// dropped, so hand-typed input from a plain terminal client works as well as CR LF.
// A line that grows beyond the limit is thrown away up to its end, so a client that never
// sends a line end cannot make the simulator hold unbounded input.
class LineAssembler {
 public:
  static constexpr std::size_t kMaxLineLength = 1024;

  std::vector<std::string> Feed(std::string_view bytes);

 private:
  std::string line_;
  bool overlong_ = false;
};

}  // namespace tavro
