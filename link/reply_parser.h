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
  // Hears each line as the splitter cuts it, right after the line was applied to the record.
  class LineSink {
   public:
    virtual ~LineSink() = default;
    // A complete line with its CR LF: the bytes of the `masked` stream given to Feed at the
    // same places (the received bytes when Feed had no masked stream).
    virtual void OnLine(const char* line, size_t size, const DeviceState& state) = 0;
    // The splitter dropped `size` bytes of a line that did not end; consecutive drops belong to
    // the same over-long line.
    virtual void OnDropped(size_t size) = 0;
  };

  // Runs every byte of the block through the splitter and applies each completed reply.
  // Returns true when a "#CUDIR" reply was among them (the record carries its own mark too).
  // `masked`, when given, is the same block as the logs show it (secrets starred), `size` bytes.
  bool Feed(const char* data, size_t size, DeviceState& state, LineSink* sink = nullptr,
            const char* masked = nullptr);

  // Forgets the partial line and the previous byte, as for a new connection.
  void Reset();

  // Applies one complete reply, NUL-terminated and still holding its CR LF. The text ends at
  // its first NUL: nothing beyond it is read. Returns true for "#CUDIR".
  static bool ApplyReply(const char* line, DeviceState& state);

 private:
  static constexpr size_t kLineSize = 1024;

  char line_[kLineSize] = {};
  char masked_line_[kLineSize] = {};  // only filled while a sink listens
  size_t position_ = 0;               // 0 to 1023
  unsigned char previous_ = 0;
};

}  // namespace tavro
