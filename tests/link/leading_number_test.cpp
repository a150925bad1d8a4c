// Numbers at the start of a text, read by strtod's and strtol's rules without any locale.

#include "link/leading_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "fixture/escape.h"

namespace tavro {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSmallest = std::numeric_limits<double>::denorm_min();

// Same value, sign of zero and of NaN included.
bool Identical(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct DoubleCase {
  std::string text;
  double value;
};

TEST(LeadingNumberTest, FloatingPointFollowsStrtod) {
  const DoubleCase cases[] = {
      // Nothing that forms a number: 0.
      {"", 0},
      {" \t", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"-+1", 0},
      {".", 0},
      {"e5", 0},
      {",5", 0},
      // White space of the "C" locale, a sign, then as much as fits.
      {" \t\n\v\f\r12.5x", 12.5},
      {"+7", 7},
      {"-0", -0.0},
      {"0012", 12},
      {".5", 0.5},
      {"-.5e1", -5},
      {"5.12e2 ", 512},
      {"1e", 1},
      {"1e+", 1},
      {"1e-5x", 1e-5},
      {"1,5", 1},  // the decimal point is a dot, whatever the user's locale says
      // Hexadecimal, with or without a binary exponent.
      {"0x1p3", 8},
      {"0X1.8", 1.5},
      {"-0x1p-2", -0.25},
      {"0x.8", 0.5},
      {"0x1p", 1},
      {"0x1P+4z", 16},
      {"0x1.8p1,", 3},
      {"0x", 0},  // the 0 before the x
      {"-0x", -0.0},
      {"0xg", 0},
      {"0xinf", 0},
      {"0xnan", 0},
      // Infinity and NaN in any case.
      {"inf", kInf},
      {"-INF", -kInf},
      {"infinity", kInf},
      {"infinit", kInf},
      {"nan", kNaN},
      {"-nan", -kNaN},
      {"NaN(123)", kNaN},
      // Out of range: +-HUGE_VAL above, +-0 or the nearest subnormal below.
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {"1e99999999999999999999", HUGE_VAL},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1.7976931348623159e308", HUGE_VAL},
      {"0x1p1024", HUGE_VAL},
      {"1e-400", 0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999", 0},
      {"00000000000000000000000000001e-330", 0},
      {"4.9e-324", kSmallest},
      {"2.5e-324", kSmallest},
      {"2.4e-324", 0},
      {"0x1p-1074", kSmallest},
      {"0x1p-1075", 0},
      {"123456789012345678901234567890", 1.2345678901234568e+29},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(Escape(c.text));
    const double got = LeadingDouble(c.text);
    EXPECT_TRUE(Identical(got, c.value)) << got << " instead of " << c.value;
  }
}

struct IntegerCase {
  std::string text;
  int64_t value;
};

TEST(LeadingNumberTest, IntegersFollowStrtol) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const IntegerCase cases[] = {
      {"", 0},
      {"-", 0},
      {"+-5", 0},
      {"x1", 0},
      {"  -42abc", -42},
      {"\t+7", 7},
      {"0012", 12},
      {"1.9", 1},
      {"1e3", 1},
      {"0x10", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999", kMin},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(Escape(c.text));
    EXPECT_EQ(LeadingInteger(c.text), c.value);
  }
}

// The text need not end where the number does: a NUL inside a view is just another character.
TEST(LeadingNumberTest, ReadsOnlyTheView) {
  const std::string text = "12345";
  EXPECT_EQ(LeadingInteger(std::string_view(text).substr(0, 2)), 12);
  EXPECT_EQ(LeadingDouble(std::string_view(text).substr(1, 3)), 234);
  EXPECT_EQ(LeadingInteger(std::string_view("7\0"
                                            "8",
                                            3)),
            7);
}

#ifdef __GLIBC__
// Here the C library's own conversions are at hand (the tests run in the "C" locale): every
// short text made of the characters that matter reads the same both ways.
TEST(LeadingNumberTest, AgreesWithTheCLibraryOnRandomTexts) {
  std::mt19937 random(2424);
  const std::string alphabet = "0123456789.eE+-xXpPaAfFinINty \t(),";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    const double want = std::strtod(text.c_str(), nullptr);
    ASSERT_TRUE(Identical(LeadingDouble(text), want)) << Escape(text) << " strtod " << want;
    ASSERT_EQ(LeadingInteger(text), std::strtol(text.c_str(), nullptr, 10)) << Escape(text);
  }
}
#endif

}  // namespace
}  // namespace tavro
