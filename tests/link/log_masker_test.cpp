#include "link/log_masker.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/escape.h"
#include "link/device_state.h"
#include "link/reply_parser.h"

namespace tavro {
namespace {

std::string MaskInBlocks(LogMasker& masker, const std::string& stream,
                         const std::vector<size_t>& blocks) {
  std::string out(stream.size(), '\0');
  size_t at = 0;
  for (size_t block : blocks) {
    block = std::min(block, stream.size() - at);
    masker.Mask(stream.data() + at, block, out.data() + at);
    at += block;
  }
  masker.Mask(stream.data() + at, stream.size() - at, out.data() + at);
  return out;
}

std::string MaskAtOnce(const std::string& stream) {
  LogMasker masker;
  return MaskInBlocks(masker, stream, {});
}

struct MaskCase {
  std::string stream;
  std::string logged;
};

TEST(LogMaskerTest, MasksExactlyTheValuesOfPinAndPasswordReplies) {
  using namespace std::string_literals;
  const std::vector<MaskCase> cases = {
      {"#PIN,1234\r\n", "#PIN,****\r\n"},
      {"#PAS,secret\r\n#PIN,\r\n#T,1 03.07 00:01:45\r\n",
       "#PAS,******\r\n#PIN,\r\n#T,1 03.07 00:01:45\r\n"},
      {"#T,1 x\r\n#PAS,ab\r\n#PIN,cd\r\n#ANP,ef\r\n",
       "#T,1 x\r\n#PAS,**\r\n#PIN,**\r\n#ANP,ef\r\n"},
      // Not at a line start, not the key, or not a complete key: nothing to hide.
      {"x#PIN,1\r\n", "x#PIN,1\r\n"},
      {"#PINX,1\r\n", "#PINX,1\r\n"},
      {"#PI\r\n#PA,1\r\n", "#PI\r\n#PA,1\r\n"},
      {"#pin,1\r\n", "#pin,1\r\n"},
      {"#PHN,1,#PIN,2\r\n", "#PHN,1,#PIN,2\r\n"},
      // A lone CR or LF does not start a line.
      {"#T,1\n#PIN,7\r\n", "#T,1\n#PIN,7\r\n"},
      {"#T,1\r#PIN,7\r\n", "#T,1\r#PIN,7\r\n"},
      // The value ends at its first CR; a lone LF and any byte value are part of it.
      {"#PIN,1\r2\r\n", "#PIN,*\r2\r\n"},
      {"#PIN,1\n2\r\n", "#PIN,***\r\n"},
      {"#PIN,\0\xff\r\n"s, "#PIN,**\r\n"s},
      {"#PIN,12", "#PIN,**"},
      {"\r\n\r\n#PAS,1\r\n", "\r\n\r\n#PAS,*\r\n"},
      // After a dropped over-long line a new line starts where the parser starts one.
      {std::string(1023, 'X') + "#PIN,7\r\n", std::string(1023, 'X') + "#PIN,*\r\n"},
      {std::string(1022, 'X') + "#PIN,7\r\n", std::string(1022, 'X') + "#PIN,7\r\n"},
      {std::string(2046, 'X') + "#PAS,77\r\n", std::string(2046, 'X') + "#PAS,**\r\n"},
      {"#HOST," + std::string(1016, 'h') + "\r\n#PIN,5\r\n",
       "#HOST," + std::string(1016, 'h') + "\r\n#PIN,*\r\n"},
      // A value that outruns the line limit stays hidden to its CR, along with whatever the
      // parser reads from it as a reply of its own.
      {"#PIN," + std::string(1100, 'a') + "\r\n#T,1\r\n",
       "#PIN," + std::string(1100, '*') + "\r\n#T,1\r\n"},
      {"#PAS," + std::string(1018, 'a') + "#PIN,9\r\n", "#PAS," + std::string(1024, '*') + "\r\n"},
      // The value's CR right after the drop ends it; "IN," is then in the middle of a line.
      {"#PIN," + std::string(1018, 'a') + "a\rIN,xy\r\n",
       "#PIN," + std::string(1019, '*') + "\rIN,xy\r\n"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(Escape(c.stream.substr(0, 60)));
    EXPECT_EQ(Escape(c.logged), Escape(MaskAtOnce(c.stream)));
  }
}

// Fragments that make keys, values, line ends and over-long lines meet in every combination.
std::string RandomStream(std::mt19937& random) {
  const std::string fragments[] = {
      "#PIN,",
      "#PAS,",
      "#PIN",
      "#PA",
      "#P",
      "\r",
      "\n",
      "\r\n",
      "\r\n",
      "1234",
      "s3",
      ",",
      "#T,1 03.07 00:01:45\r\n",
      "#PHN,1,555\r\n",
      std::string(300, 'X'),
      std::string(1000, 'Y'),
      std::string(1, '\0'),
  };
  std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
  std::uniform_int_distribution<int> count(20, 200);
  std::string stream;
  for (int n = count(random); n > 0; --n) stream += fragments[pick(random)];
  return stream;
}

TEST(LogMaskerTest, BlocksOfAnySizeGiveTheOneShotLog) {
  std::mt19937 random(4242);
  for (int round = 0; round < 100; ++round) {
    const std::string stream = RandomStream(random);
    const std::string one_shot = MaskAtOnce(stream);
    SCOPED_TRACE("round " + std::to_string(round));

    std::uniform_int_distribution<size_t> block_size(1, 100);
    std::vector<size_t> blocks;
    for (size_t total = 0; total < stream.size(); total += blocks.back()) {
      blocks.push_back(block_size(random));
    }
    LogMasker masker;
    EXPECT_EQ(one_shot, MaskInBlocks(masker, stream, blocks));

    LogMasker by_48;
    EXPECT_EQ(one_shot, MaskInBlocks(by_48, stream, std::vector<size_t>(stream.size() / 48, 48)));
    if (HasFailure()) break;
  }
}

TEST(LogMaskerTest, TwoBlocksSplitAnywhereGiveTheOneShotLog) {
  const std::string stream = "#T,1 x\r\n#PIN,1234\r\n#PAS,\xe0\xe1\r\n#PIN\r\n#PAS,9\r\n";
  const std::string one_shot = MaskAtOnce(stream);
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(Escape(stream.substr(0, cut)) + " | " + Escape(stream.substr(cut)));
    LogMasker masker;
    EXPECT_EQ(Escape(one_shot), Escape(MaskInBlocks(masker, stream, {cut})));
  }
}

TEST(LogMaskerTest, InPlaceAndResetStartANewStream) {
  LogMasker masker;
  char block[] = "#PIN,12";
  masker.Mask(block, 7, block);
  EXPECT_EQ(std::string("#PIN,**"), block);

  masker.Reset();
  char next[] = "34\r\n";
  masker.Mask(next, 4, next);
  EXPECT_EQ(std::string("34\r\n"), next);
}

// Over random streams: what the parser would take as a PIN or password never reaches the log,
// the log differs from the stream only by '*' (line ends untouched), and no byte is hidden
// unless a "#PIN," or "#PAS," comes before it with no CR in between.
TEST(LogMaskerTest, NoParsedSecretReachesTheLog) {
  std::mt19937 random(777);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string stream = RandomStream(random);
    const std::string logged = MaskAtOnce(stream);
    ASSERT_EQ(stream.size(), logged.size());

    // Feed the log to the parser byte by byte, watching every value it stores.
    ReplyParser parser;
    DeviceState state;
    for (size_t i = 0; i < logged.size(); ++i) {
      parser.Feed(logged.data() + i, 1, state);
      for (const char* secret : {state.sim_pin, state.gsm_password}) {
        for (const char* c = secret; *c != '\0'; ++c) {
          ASSERT_EQ('*', *c) << "secret in clear at byte " << i;
        }
      }
    }

    size_t last_key_end = std::string::npos;  // just after the latest key with no CR since
    for (size_t i = 0; i < stream.size(); ++i) {
      if (i >= 5 &&
          (stream.compare(i - 5, 5, "#PIN,") == 0 || stream.compare(i - 5, 5, "#PAS,") == 0)) {
        last_key_end = i;
      }
      if (stream[i] == '\r') last_key_end = std::string::npos;
      if (logged[i] == stream[i]) continue;
      ASSERT_EQ('*', logged[i]) << "byte " << i;
      ASSERT_NE(std::string::npos, last_key_end) << "hidden without a key, byte " << i;
    }
  }
}

}  // namespace
}  // namespace tavro
