/*
 * Measures how fast module replies are parsed and how fast they are masked for the log, beside a
 * bare search for line ends. Each benchmark builds the same synthetic stream before its timed
 * loop, so their bytes per second can be compared directly. The parser and the masker get it in
 * small blocks that cut lines at arbitrary places, while the search sees the whole buffer. Both
 * objects live across blocks and iterations, so construction is not timed.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/device_state.h"
#include "link/log_masker.h"
#include "link/reply_parser.h"

namespace tavro {
namespace {

// What a module sends over a while: status replies every few hundred milliseconds, and now and
// then the parameter replies, the event table and its counters.
std::string ModuleStream() {
  const std::string status =
      "#T,1 03.07 00:01:45\r\n#A,512,300,301,435\r\n#B,10,01,011\r\n#I,1,1,0,2,2,3\r\n"
      "#S,12,3,45,6\r\n";
  std::string parameters =
      "#VER,1,2.10,AB123\r\n#IP,192.168.0.101\r\n#MAC,0.4.163.17.34.51\r\n"
      "#MSK,255.255.255.0\r\n#GTW,192.168.0.1\r\n#PAS,1234\r\n#PIN,0000\r\n"
      "#PHN,1,+79001234567\r\n#PHN,2,+79007654321\r\n#PHN,3,\r\n#ANP,internet.mts.ru\r\n"
      "#HOST,htcl.example.org\r\n#CUDIR\r\n";
  for (int row = 1; row <= 20; ++row) {
    parameters += "#CAT," + std::to_string(row) + ",1,T,10,1,1,0,1,+79001234567\r\n";
  }
  parameters +=
      "#CAC,0,5,-2,0,40000,7\r\n#CAC,1,1,2,3,4,5\r\n#CAC,2,0,0,0,0,0\r\n"
      "#CAC,3,9,8,7,6,5\r\n";
  std::string stream;
  // Status replies go in 32 times, the long parameter part only in rounds 0 and 4.
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 4; ++i) stream += status;
    if (round % 4 == 0) stream += parameters;
  }
  return stream;
}

// Small enough to split lines: the first block takes the "#T" and "#A" lines, 41 bytes, and then
// only "#B,10,0" of the next.
constexpr size_t kReceiveBlock = 48;

void BM_ParseStreamIn48ByteBlocks(benchmark::State& bench) {
  const std::string stream = ModuleStream();
  ReplyParser parser;
  DeviceState state;
  for (auto _ : bench) {
    for (size_t at = 0; at < stream.size(); at += kReceiveBlock) {
      // The last block is shorter when the stream is not a multiple of 48.
      const size_t size = std::min(kReceiveBlock, stream.size() - at);
      benchmark::DoNotOptimize(parser.Feed(stream.data() + at, size, state));
    }
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * stream.size()));
  bench.counters["stream_bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_ParseStreamIn48ByteBlocks);

// The floor: only finding the line ends in the same buffer.
void BM_FindLineEndsWithMemchr(benchmark::State& bench) {
  const std::string stream = ModuleStream();
  for (auto _ : bench) {
    size_t lines = 0;
    const char* at = stream.data();
    const char* const end = stream.data() + stream.size();
    // The stream ends with a line feed, so the last search has length 0, finds nothing and ends
    // the loop.
    while (const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
      ++lines;
      at = static_cast<const char*>(lf) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * stream.size()));
}
BENCHMARK(BM_FindLineEndsWithMemchr);

void BM_MaskStreamIn48ByteBlocks(benchmark::State& bench) {
  const std::string stream = ModuleStream();
  std::vector<char> out(stream.size());
  LogMasker masker;
  for (auto _ : bench) {
    for (size_t at = 0; at < stream.size(); at += kReceiveBlock) {
      // Output goes to the same offset as the input, so masking has to keep the length of each
      // block.
      masker.Mask(stream.data() + at, std::min(kReceiveBlock, stream.size() - at), out.data() + at);
    }
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the bytes written to out as used, so the masking is not optimised
    // away.
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * stream.size()));
}
BENCHMARK(BM_MaskStreamIn48ByteBlocks);

}  // namespace
}  // namespace tavro
