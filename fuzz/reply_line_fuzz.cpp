// One module reply applied to the record, as the parser sees it once the splitter has cut it.
//
// The line sits in a heap block of exactly its length plus the NUL, so a read past its end is a
// memory fault. Beyond that: every text of the record ends inside its field; a reply applied
// twice leaves the record as applying it once does (each reply overwrites, nothing adds up);
// and the splitter, fed the same line with its CR LF, applies it exactly as ApplyReply does.

#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "link/reply_parser.h"

namespace {

using tavro::DeviceState;
using tavro::ReplyParser;
using tavro::fuzz::CheckRecord;
using tavro::fuzz::SameRecord;
using tavro::fuzz::ZeroRecord;

// A record in which every group already holds something, so that the paths that keep old
// values are taken too.
const DeviceState& FilledRecord() {
  static const DeviceState filled = [] {
    DeviceState state;
    ZeroRecord(state);
    const char* replies[] = {
        "#VER,1,2.10,AB123\r\n",
        "#IP,192.168.0.101\r\n",
        "#MAC,0.4.163.17.34.51\r\n",
        "#MSK,255.255.255.0\r\n",
        "#GTW,192.168.0.1\r\n",
        "#PAS,1111\r\n",
        "#PIN,2222\r\n",
        "#PHN,1,+70000000001\r\n",
        "#PHN,2,+70000000002\r\n",
        "#PHN,3,+70000000003\r\n",
        "#ANP,internet\r\n",
        "#HOST,host.example\r\n",
        "#T,1 03.07 00:01:45\r\n",
        "#A,512,0,1023,435\r\n",
        "#B,11,11,111\r\n",
        "#I,1,1,3,2,2,4\r\n",
        "#S,1,2,3,4\r\n",
        "#CAT,3,1,T,10,1,1,0\r\n",
        "#CAC,0,1,2,3,4,5\r\n",
        "#CAC,3,-1,-2,-3,-4,-5\r\n",
    };
    for (const char* reply : replies) ReplyParser::ApplyReply(reply, state);
    return state;
  }();
  return filled;
}

void CheckOneLine(const char* line, size_t length, const DeviceState& start) {
  // Copied as bytes, padding and all, so that records compare as bytes.
  DeviceState once;
  std::memcpy(&once, &start, sizeof once);
  ReplyParser::ApplyReply(line, once);
  CheckRecord(once);

  DeviceState twice;
  std::memcpy(&twice, &once, sizeof twice);
  ReplyParser::ApplyReply(line, twice);
  FUZZ_CHECK(SameRecord(once, twice));

  // The splitter hands over exactly such a line when it ends in CR LF, holds no other CR LF and
  // no NUL, and fits the 1023-byte line.
  bool one_reply = length >= 2 && length <= 1023 && line[length - 2] == '\r' &&
                   line[length - 1] == '\n' && std::strstr(line, "\r\n") == line + length - 2;
  if (one_reply) {
    DeviceState fed;
    std::memcpy(&fed, &start, sizeof fed);
    ReplyParser parser;
    parser.Feed(line, length, fed);
    FUZZ_CHECK(SameRecord(once, fed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser reads up to the first NUL, as the splitter's line buffer hands it over.
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  auto line = std::make_unique<char[]>(length + 1);
  std::memcpy(line.get(), data, length);
  line[length] = '\0';

  DeviceState empty;
  ZeroRecord(empty);
  CheckOneLine(line.get(), length, empty);
  CheckOneLine(line.get(), length, FilledRecord());
  return 0;
}
