#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro {

// Turns received blocks into the bytes of the debug log: a byte-for-byte copy of the stream,
// except that the value of a "#PIN," or "#PAS," reply (every byte after the key up to, not
// including, the CR) becomes one '*' per byte, so no secret reaches the file.
// Lines start where the reply splitter starts them: at the stream's start, after CR LF, and
// after a dropped over-long line, so whatever the parser takes as a PIN or password is masked.
// A key, a value or the CR LF may be split anywhere between blocks; only a few bytes of state
// are carried over. Allocates nothing.
class LogMasker {
 public:
  // Writes `size` bytes to `out`, which may be `in` itself.
  void Mask(const char* in, size_t size, char* out);

  // Back to the start of a stream.
  void Reset();

 private:
  uint16_t position_ = 0;       // the splitter's line position, 0 to 1023
  unsigned char previous_ = 0;  // the byte before, across blocks
  uint8_t candidates_ = 0b11;   // keys the current line still begins with (bit 0 PIN, 1 PAS)
  bool in_secret_ = false;      // inside a value, until its CR
};

// A line the program sends, as logs and observers see it: the value of a PIN or password line
// (everything after its head up to the CR LF, commas and all) becomes one '*' per character.
void MaskCommandLine(std::string& line);

}  // namespace tavro
