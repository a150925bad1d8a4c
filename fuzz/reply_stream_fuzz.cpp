// The receive path as the receive thread runs it: the module's byte stream arrives in blocks of
// any size, is cut into replies and applied to the record; then refresh ticks hand the record to
// the page.
//
// Beyond memory safety it holds the parser to three promises: the record comes out the same
// however the stream was cut into blocks; every text of the record ends inside its field; and a
// tick hands the page whole texts, each mark once.

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "link/device_state.h"
#include "link/reply_parser.h"
#include "page/main_page_calls.h"

namespace {

using tavro::DeviceState;
using tavro::MainPageCalls;
using tavro::ReplyParser;
using tavro::fuzz::CheckRecord;
using tavro::fuzz::SameRecord;
using tavro::fuzz::ZeroRecord;

// Block sizes drawn from the input itself, so that every input brings its own way of cutting
// the stream, and every mutation a new one.
class BlockSizes {
 public:
  BlockSizes(const uint8_t* data, size_t size) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    state_ = hash | 1;
  }
  size_t Next(size_t largest) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return 1 + state_ % largest;
  }

 private:
  uint64_t state_;
};

struct Outcome {
  DeviceState state;
  bool table_reset = false;
};

template <typename NextSize>
void FeedInBlocks(const uint8_t* data, size_t size, NextSize next_size, Outcome& out) {
  ZeroRecord(out.state);
  out.table_reset = false;
  ReplyParser parser;
  for (size_t at = 0; at < size;) {
    size_t block = std::min(next_size(), size - at);
    out.table_reset |= parser.Feed(reinterpret_cast<const char*>(data) + at, block, out.state);
    at += block;
  }
}

bool HasNul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Outcome whole, split, receive_sized, bytewise;

  FeedInBlocks(
      data, size, [size] { return size == 0 ? 1 : size; }, whole);
  CheckRecord(whole.state);

  BlockSizes sizes(data, size);
  FeedInBlocks(
      data, size, [&sizes] { return sizes.Next(96); }, split);
  FUZZ_CHECK(SameRecord(whole.state, split.state));
  FUZZ_CHECK(whole.table_reset == split.table_reset);

  // The receive thread's own block size.
  FeedInBlocks(
      data, size, [] { return size_t{48}; }, receive_sized);
  FUZZ_CHECK(SameRecord(whole.state, receive_sized.state));

  if (size <= 4096) {
    FeedInBlocks(
        data, size, [] { return size_t{1}; }, bytewise);
    FUZZ_CHECK(SameRecord(whole.state, bytewise.state));
    FUZZ_CHECK(whole.table_reset == bytewise.table_reset);
  }

  // The page side: one tick takes the marked items, the next finds nothing marked.
  DeviceState record = whole.state;
  std::vector<tavro::PageFunctionCall> calls = MainPageCalls(record);
  // Each status group the stream reported brings its calls on every tick; nothing else does.
  auto has = [&record](uint8_t group) { return (record.reported & group) != 0 ? 1u : 0u; };
  const size_t value_calls =
      has(DeviceState::kReportedTime) + 2 * has(DeviceState::kReportedAnalogue) +
      7 * has(DeviceState::kReportedStates) + has(DeviceState::kReportedStatistics) +
      2 * has(DeviceState::kReportedGsm);
  FUZZ_CHECK(calls.size() >= value_calls && calls.size() <= 59);
  for (const auto& call : calls) {
    for (const std::string& arg : call.args) FUZZ_CHECK(!HasNul(arg) && arg.size() < 1024);
  }
  record.ClearTickMarks();
  FUZZ_CHECK(MainPageCalls(record).size() == value_calls);
  return 0;
}
