#pragma once

#include <cstddef>

#include "link/device_state.h"

namespace tavro {

// Cuts the module's byte stream into replies and writes what each reports into the record.
// A reply ends only with the pair CR LF, also when the pair is split between two blocks; a
// lone CR or LF is data. A line that grows to 1023 bytes without ending is dropped, and
// collection starts again from the next byte. Works in fixed buffers: nothing is allocated.
class ReplyParser {
 public:
  // Runs every byte of the block through the splitter and applies each completed reply.
  // Returns true when a "#CUDIR" reply was among them; the caller tells the window about the
  // table reset once it no longer holds the state lock.
  bool Feed(const char* data, size_t size, DeviceState& state);

  // Forgets the partial line and the previous byte, as for a new connection.
  void Reset();

  // Applies one complete reply, NUL-terminated and still holding its CR LF. The text ends at
  // its first NUL: nothing beyond it is read. Returns true for "#CUDIR".
  static bool ApplyReply(const char* line, DeviceState& state);

 private:
  static constexpr size_t kLineSize = 1024;

  char line_[kLineSize] = {};
  size_t position_ = 0;  // 0 to 1023
  unsigned char previous_ = 0;
  bool overflowed_ = false;  // bytes beyond the current line may be left from a dropped one
};

}  // namespace tavro
