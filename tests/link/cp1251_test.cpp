/*
 * Checks the conversion between windows-1251 bytes and UTF-8 in both directions. The plain
 * conversion to bytes puts a question mark where it finds no match, while the exact one returns no
 * value.
 */
#include "link/cp1251.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(Cp1251, EveryByteSurvivesTheRoundTripButTheOneWithoutALetter) {
  for (int byte = 1; byte < 256; ++byte) {
    std::string one(1, static_cast<char>(byte));
    std::string back = Utf8ToCp1251(Cp1251ToUtf8(one));
    if (byte == 0x98) {
      EXPECT_EQ(back, "?");  // windows-1251 leaves 0x98 unassigned
    } else {
      EXPECT_EQ(back, one) << "byte " << byte;
    }
  }
}

TEST(Cp1251, ConvertsRussianTextBothWays) {
  const std::string utf8 = "Разрыв соединения, Ёё №5 «ок» €";
  std::string bytes = Utf8ToCp1251(utf8);
  // One byte for each of the 31 characters, however many bytes each takes in UTF-8.
  EXPECT_EQ(bytes.size(), 31u);
  EXPECT_EQ(Cp1251ToUtf8(bytes), utf8);
  EXPECT_EQ(static_cast<unsigned char>(Utf8ToCp1251("Я")[0]), 0xDF);
  EXPECT_EQ(static_cast<unsigned char>(Utf8ToCp1251("€")[0]), 0x88);
}

TEST(Cp1251, MalformedUtf8BecomesQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251("a\xD0"), "a?");  // cut in the middle of a letter
  // The literal is split because a hex escape would otherwise take the following a as another
  // digit.
  EXPECT_EQ(Utf8ToCp1251("\xD0"
                         "a"),
            "?a");                                     // continuation byte missing
  EXPECT_EQ(Utf8ToCp1251("\xFF\xFE"), "??");           // never valid
  // A well-formed character gives one question mark for all its four bytes.
  EXPECT_EQ(Utf8ToCp1251("\xF0\x9F\x98\x80!"), "?!");  // outside the code page
}

// Configuration values: exact both ways, or refused.
TEST(Cp1251Exact, EveryCharacterOfTheSetGoesThereAndBackUnchanged) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 0x98) continue;  // the one byte with no character
    std::string one(1, static_cast<char>(byte));
    std::string utf8 = Cp1251ToUtf8(one);
    EXPECT_EQ(Utf8ToCp1251Exact(utf8), one) << byte;
  }
  EXPECT_EQ(Utf8ToCp1251Exact("Жёлтый €"), "\xC6\xB8\xEB\xF2\xFB\xE9 \x88");
}

TEST(Cp1251Exact, WhatTheSetCannotHoldIsRefusedNotReplaced) {
  // The replacement character is refused too, so text read from byte 0x98 cannot be written back.
  // The last entry is an overlong form of a semicolon.
  for (const char* text : {"\U0001F600", "主", "ő", "\xEF\xBF\xBD", "\xFF", "\xD0", "a\xC0\xBB"}) {
    EXPECT_FALSE(Utf8ToCp1251Exact(text).has_value()) << text;
  }
}

TEST(Cp1251Exact, TheByteWithoutACharacterReadsAsTheReplacementCharacter) {
  EXPECT_EQ(Cp1251ToUtf8("a\x98\xC6"), "a\xEF\xBF\xBDЖ");
  EXPECT_EQ(Cp1251ToUtf8("\x98\x98"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavro
