#include <gtest/gtest.h>

#include "base/cp866.h"
#include "base/short_string.h"

namespace zelkor {
namespace {

// The case tables the screen kit defines, written out as the expected result for every byte.
TEST(CaseTables, UpperAndLowerCharOverAllBytes) {
  std::array<int, 256> upper{}, lower{};
  for (int b = 0; b < 256; ++b) upper[b] = lower[b] = b;
  for (int b = 'a'; b <= 'z'; ++b) upper[b] = b - 32;
  for (int b = 'A'; b <= 'Z'; ++b) lower[b] = b + 32;
  const int upperPairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92},
      {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41},
      {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}};
  for (const auto& p : upperPairs) upper[p[0]] = p[1];
  const int lowerPairs[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                               {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};
  for (const auto& p : lowerPairs) lower[p[0]] = p[1];
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(UpperChar(static_cast<uint8_t>(b)), upper[b]) << "UpperChar of byte " << b;
    EXPECT_EQ(LowerChar(static_cast<uint8_t>(b)), lower[b]) << "LowerChar of byte " << b;
  }
}

TEST(Cp866, GlyphsCoverTheControlRangeAndRoundTrip) {
  EXPECT_EQ(Cp866Glyph(0x01), U'\u263A');
  EXPECT_EQ(Cp866Glyph(0x0F), U'\u263C');
  EXPECT_EQ(Cp866Glyph(0xB3), U'\u2502');
  EXPECT_EQ(Cp866Glyph(0xCD), U'\u2550');
  EXPECT_EQ(Cp866Glyph(0x80), U'А');
  EXPECT_EQ(Cp866Glyph(0xE5), U'х');
  EXPECT_EQ(Cp866Glyph(0xF0), U'Ё');
  for (int b = 1; b < 256; ++b) {
    if (b < 0x20 || b == 0x7F) continue;  // data keeps ASCII controls as themselves
    EXPECT_EQ(Cp866FromUnicode(Cp866Glyph(static_cast<uint8_t>(b))), b) << "byte " << b;
  }
  const std::string text = "Список файлов: ЮГ.TXT ё";
  EXPECT_EQ(Cp866ToUtf8(Utf8ToCp866(text)), text);
  EXPECT_EQ(Utf8ToCp866("a\xCE\xB1z"), "a?z");   // Greek alpha: not in CP866
  EXPECT_EQ(Utf8ToCp866("a\xFFz"), "a?z");       // not UTF-8
  EXPECT_EQ(Utf8ToCp866("a\n\x1b"), "a\n\x1b");  // controls stay bytes; the presenter draws glyphs
}

// Each bad byte gets its own '?', at the end of a text too, where a sequence is cut short.
TEST(Cp866, EveryBadByteIsOneQuestionMark) {
  struct Case {
    const char* utf8;
    const char* cp866;
  };
  for (const Case& c :
       {Case{"ab\xE2\x82", "ab??"}, Case{"ab\xF0\x9F\x98", "ab???"}, Case{"ab\xD0", "ab?"},
        Case{"\xE2\x82z", "??z"}, Case{"\xFF\xFE", "??"},
        // Overlong forms, surrogates, past 10FFFF, a lead byte where a
        // continuation belongs.
        Case{"\xC0\xAF", "??"}, Case{"\xE0\x80\xAF", "???"}, Case{"\xF0\x80\x80\xAF", "????"},
        Case{"\xED\xA0\x80", "???"}, Case{"\xF4\x90\x80\x80", "????"}, Case{"\xD0\xD0\x96", "?\x86"}})
    EXPECT_EQ(Utf8ToCp866(c.utf8), c.cp866) << c.utf8;
}

TEST(Cp866, WholeLengthDropsOnlyACharacterCutShort) {
  struct Case {
    std::string text;
    size_t whole;
  };
  for (const Case& c : {Case{"abc", 3}, Case{"ab\xD0\x96", 4}, Case{"ab\xD0", 2}, Case{"a\xE2\x82", 1},
                        Case{"a\xF0\x9F\x98", 1}, Case{"a\xF0\x9F\x98\x80", 5}, Case{"a\xFF", 2},
                        Case{"a\x82", 2}, Case{"", 0}})
    EXPECT_EQ(Utf8WholeLength(c.text), c.whole) << c.text;
}

TEST(ShortString, JoinsCutAt255) {
  ShortString s(std::string(250, 'a'));
  s += "bcdefghij";
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.str().substr(250), "bcdef");
  EXPECT_EQ((ShortString(std::string(300, 'x')) + "y").size(), 255u);
}

}  // namespace
}  // namespace zelkor
