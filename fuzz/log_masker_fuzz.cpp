// The debug log's secret masking, held against a model written from the rule rather than from
// the masker's own streaming state:
//  - lines start where the reply splitter starts them: at the stream's start, after CR LF, and
//    after 1023 bytes without a line end (the splitter drops those and starts over);
//  - a line that begins with "#PIN," or "#PAS," has its value, every byte after the key up to
//    the next CR, written as '*', also when the value runs on past a dropped line;
//  - every other byte is written as it came.
// The masker must give exactly that for the whole stream at once, for the same stream cut into
// blocks anywhere, and when it writes over its own input.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "link/log_masker.h"

namespace {

using tavro::LogMasker;

constexpr size_t kLineLimit = 1023;

// Where the splitter starts a line, for every byte of the stream.
std::vector<bool> LineStarts(const uint8_t* data, size_t size) {
  std::vector<bool> starts(size, false);
  size_t position = 0;
  uint8_t previous = 0;
  for (size_t i = 0; i < size; ++i) {
    if (position == kLineLimit) position = 0;
    if (position == 0) starts[i] = true;
    ++position;
    if (data[i] == '\n' && previous == '\r') position = 0;
    previous = data[i];
  }
  return starts;
}

bool BeginsWithSecretKey(const uint8_t* data, size_t size, size_t at) {
  if (size - at < 5) return false;
  return std::memcmp(data + at, "#PIN,", 5) == 0 || std::memcmp(data + at, "#PAS,", 5) == 0;
}

std::vector<uint8_t> Model(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  std::vector<bool> starts = LineStarts(data, size);
  size_t secret_end = 0;  // the CR that ended the last value, or the stream's end
  bool any_secret = false;
  for (size_t at = 0; at < size; ++at) {
    if (!starts[at]) continue;
    // A line that starts inside a running value (after a drop) is part of that value.
    if (any_secret && at <= secret_end) continue;
    if (!BeginsWithSecretKey(data, size, at)) continue;
    size_t value = at + 5;
    size_t end = value;
    while (end < size && data[end] != '\r') ++end;
    std::fill(out.begin() + value, out.begin() + end, '*');
    secret_end = end;
    any_secret = true;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* in = reinterpret_cast<const char*>(data);
  std::vector<uint8_t> expected = Model(data, size);

  std::vector<uint8_t> whole(size);
  LogMasker one_shot;
  one_shot.Mask(in, size, reinterpret_cast<char*>(whole.data()));
  FUZZ_CHECK(whole == expected);

  // Cut where the input's own bytes say, and masked in place.
  std::vector<uint8_t> in_place(data, data + size);
  LogMasker blockwise;
  size_t at = 0;
  for (size_t k = 0; at < size; ++k) {
    size_t block = std::min<size_t>(size - at, 1 + data[k % size] % 53);
    char* where = reinterpret_cast<char*>(in_place.data()) + at;
    blockwise.Mask(where, block, where);
    at += block;
  }
  FUZZ_CHECK(in_place == expected);

  // After Reset the masker starts a fresh stream.
  blockwise.Reset();
  std::vector<uint8_t> again(size);
  blockwise.Mask(in, size, reinterpret_cast<char*>(again.data()));
  FUZZ_CHECK(again == expected);
  return 0;
}
