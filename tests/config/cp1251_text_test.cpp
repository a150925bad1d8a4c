// The module's character set for configurations: exact both ways, or refused.

#include "config/cp1251_text.h"

#include <gtest/gtest.h>

namespace tavro::testing {
namespace {

TEST(Cp1251Text, EveryCharacterOfTheSetGoesThereAndBackUnchanged) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 0x98) continue;  // the one byte with no character
    std::string one(1, static_cast<char>(byte));
    std::string utf8 = DecodeCp1251(one);
    EXPECT_EQ(EncodeCp1251(utf8), one) << byte;
  }
  EXPECT_EQ(EncodeCp1251("Жёлтый €"), "\xC6\xB8\xEB\xF2\xFB\xE9 \x88");
}

TEST(Cp1251Text, WhatTheSetCannotHoldIsRefusedNotReplaced) {
  for (const char* text : {"\U0001F600", "主", "ő", "\xEF\xBF\xBD", "\xFF", "\xD0", "a\xC0\xBB"}) {
    EXPECT_FALSE(EncodeCp1251(text).has_value()) << text;
  }
}

TEST(Cp1251Text, TheByteWithoutACharacterReadsAsTheReplacementCharacter) {
  EXPECT_EQ(DecodeCp1251("a\x98\xC6"), "a\xEF\xBF\xBDЖ");
  EXPECT_EQ(DecodeCp1251("\x98\x98"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavro::testing
