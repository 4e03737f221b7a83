// The text service: one case folding, the normal forms, grapheme clusters and cell widths.
#include "base/unicode_text.h"

#include <gtest/gtest.h>
#include <unictype.h>

#include <string>

#include "base/cp866.h"

namespace zelkor {
namespace {

std::string Utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t ch : text) AppendUtf8(out, ch);
  return out;
}

struct FoldCase_ {
  std::u32string text, folded;
};

TEST(UnicodeText, FoldForMatchingGivesOneTextForEveryCaseAndForm) {
  const FoldCase_ cases[] = {
      {U"ASCII Name.TXT", U"ascii name.txt"},
      {U"AZ az @[", U"az az @["},
      {U"ПРИВЕТ Привет привет", U"привет привет привет"},
      {U"ЁЛКА ёлка", U"ёлка ёлка"},          // ё folds with its capital
      {U"ΕΛΛΗΝΙΚΆ", U"ελληνικά"},            // Greek capital with tonos
      {U"Ελληνικά", U"ελληνικά"},            // final sigma folds to σ
      {U"e\u0301cole", U"\u00e9cole"},       // decomposed: composed
      {U"\u00c9COLE", U"\u00e9cole"},        // precomposed capital
      {U"Stra\u00dfe", U"strasse"},          // a full folding: ß is ss
      {U"\u212a", U"k"},                     // the Kelvin sign is a K
      {U"a\xDCFF\u00c4", U"a\xDCFF\u00e4"},  // a byte that did not decode stays
      {U"\xDCC1\xDCC2", U"\xDCC1\xDCC2"},    // ... also where it is all there is
      {U"中bx", U"中bx"},                    // no case: unchanged
      {U"", U""},
  };
  for (const FoldCase_& c : cases) EXPECT_EQ(Utf8(FoldForMatching(c.text)), Utf8(c.folded)) << Utf8(c.text);
}

TEST(UnicodeText, FoldCaseIsTheFullFoldingWithoutANormalForm) {
  EXPECT_EQ(FoldCase(U"ÉCOLE"), U"\u00e9cole");
  EXPECT_EQ(FoldCase(U"E\u0301COLE"), U"e\u0301cole");  // left decomposed
  EXPECT_EQ(FoldCase(U"Σ\xDC80ß"), U"σ\xDC80ss");
}

// A view is read up to its end and no further, though the text goes on past it: what stands
// beyond is neither kept, nor taken into a cluster, nor looked at for a word's start.
TEST(UnicodeText, AViewIsReadToItsEndOnly) {
  const std::u32string folded = U"A\xDC80\xDC81";
  EXPECT_EQ(FoldCase(std::u32string_view(folded).substr(0, 2)), U"a\xDC80");
  const std::u32string marked = U"e\u0301";
  EXPECT_EQ(NextClusterBreak(std::u32string_view(marked).substr(0, 1), 0), 1u);
  const std::u32string words = U"xab cd";
  EXPECT_TRUE(StartsWord(std::u32string_view(words).substr(1), 0));      // 'x' is not in the view
  EXPECT_FALSE(StartsWord(std::u32string_view(words).substr(0, 3), 4));  // past the end
}

TEST(UnicodeText, FoldForMatchingUtf8KeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(FoldForMatchingUtf8("Иван ПЕТРОВ"), "иван петров");
  EXPECT_EQ(FoldForMatchingUtf8("MOSCOW"), "moscow");
  EXPECT_EQ(FoldForMatchingUtf8("A\xff\xc9Z"), "a\xff\xc9z");  // KOI8-R bytes pass unchanged
  EXPECT_EQ(FoldForMatchingUtf8("\xd0"), "\xd0");              // a sequence cut short
  EXPECT_EQ(FoldForMatchingUtf8("A\x80"), "a\x80");            // the lowest byte that is no UTF-8
  EXPECT_EQ(FoldForMatchingUtf8("A\x7f"), "a\x7f");            // the highest that is ASCII
  EXPECT_EQ(FoldForMatchingUtf8("\xef\xbc\xa1\xf0\x9f\x98\x80"),
            "\xef\xbd\x81\xf0\x9f\x98\x80");  // Ａ😀: past U+DCFF
}

TEST(UnicodeText, ComposeForDrawingComposesWhatHasAComposedForm) {
  EXPECT_EQ(ComposeForDrawing(U"e\u0301cole.txt"), U"\u00e9cole.txt");
  EXPECT_EQ(ComposeForDrawing(U"q\u0303"), U"q\u0303");              // no composed form: left as it is
  EXPECT_EQ(ComposeForDrawing(U"\u1100\u1161"), U"\uac00");          // Hangul jamo into a syllable
  EXPECT_EQ(ComposeForDrawing(U"e\xDC80\u0301"), U"e\xDC80\u0301");  // a stray byte stands between
  EXPECT_EQ(ComposeForDrawing(U"plain"), U"plain");
  EXPECT_EQ(ComposeForDrawing(U"e\u0300"), U"\u00e8");  // the first of the marks
}

TEST(UnicodeText, BaseLettersAndMarks) {
  const std::pair<char32_t, char32_t> bases[] = {
      {U'é', U'e'},           {U'\u1EBF', U'e'}, {U'ά', U'α'},           {U'Й', U'И'},
      {U'ё', U'е'},           {U'e', U'e'},      {U'中', U'中'},         {U'\uAC00', U'\uAC00'},
      {U'\u00C6', U'\u00C6'}, {0xDCC9, 0xDCC9},  {U'\u00BF', U'\u00BF'}, {U'\u00C0', U'A'},
      {0x212B, 0x212B},  // the first letter with a mark; the Angstrom sign is none
  };
  for (const auto& [ch, base] : bases)
    EXPECT_EQ(BaseLetter(ch), base) << std::hex << static_cast<unsigned>(ch);
  EXPECT_TRUE(IsCombiningMark(0x300));
  EXPECT_TRUE(IsCombiningMark(0x301));
  EXPECT_TRUE(IsCombiningMark(0x323));
  EXPECT_FALSE(IsCombiningMark(U'e'));
  EXPECT_FALSE(IsCombiningMark(0x200D));
  EXPECT_FALSE(IsCombiningMark(0xDCCC));
  EXPECT_FALSE(IsCombiningMark(0x0903));  // a spacing vowel sign: no combining class
}

TEST(UnicodeText, WordStarts) {
  const std::u32string text = FoldForMatching(U"Москва BBS, Иван Петров-Водкин 2:5020/1");
  struct {
    std::u32string part;
    bool found;
  } const cases[] = {
      {U"иван", true},   {U"ван", false},   {U"москва", true}, {U"моск", true},  {U"осква", false},
      {U"петров", true}, {U"водкин", true}, {U"bbs", true},    {U"bs", false},   {U"5020", true},
      {U"020", false},   {U"", true},       {U"иван п", true}, {U"ванп", false}, {U"в", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FoundAtWordStart(text, c.part), c.found) << Utf8(c.part);
  EXPECT_TRUE(StartsWord(U"ab", 0));
  EXPECT_FALSE(StartsWord(U"ab", 1));
  EXPECT_FALSE(StartsWord(U"e\u0301x", 2));  // a mark belongs to the word
  EXPECT_TRUE(StartsWord(U"a-b", 2));
  EXPECT_TRUE(StartsWord(U"a ", 2));  // at the end, after a space
  // A byte of another charset (a surrogate) is most likely a letter, a value past Unicode too;
  // what stands next to them, unassigned or private, is no letter.
  for (const auto& [before, starts] : std::vector<std::pair<char32_t, bool>>{{0xDCC1, false},
                                                                             {0xD800, false},
                                                                             {0xDFFF, false},
                                                                             {0x110000, false},
                                                                             {0xD7FF, true},
                                                                             {0xE000, true},
                                                                             {0x10FFFF, true}}) {
    const std::u32string pair = {before, U'b'};
    EXPECT_EQ(StartsWord(pair, 1), starts) << std::hex << static_cast<unsigned>(before);
  }
  EXPECT_TRUE(FoundAtWordStart(U"x--a", U"-"));  // found again at the very next place
}

TEST(UnicodeText, ClusterBreaks) {
  struct {
    std::u32string text;
    std::vector<size_t> ends;
  } const cases[] = {
      {U"ab", {1, 2}},
      {U"e\u0301x", {2, 3}},
      {U"\U0001F468\u200D\U0001F469\u200D\U0001F467x", {5, 6}},  // a ZWJ family is one
      {U"\u2764\uFE0Fy", {2, 3}},                                // with its variation selector
      {U"\U0001F1F7\U0001F1FA\U0001F1E9", {2, 3}},               // flags pair their indicators
      {U"e\xDC80\u0301", {1, 2, 3}},                             // a stray byte breaks a cluster
      {U"\r\n", {2}},
  };
  for (const auto& c : cases) {
    std::vector<size_t> ends;
    for (size_t at = 0; at < c.text.size();) ends.push_back(at = NextClusterBreak(c.text, at));
    EXPECT_EQ(ends, c.ends) << Utf8(c.text);
  }
  EXPECT_EQ(NextClusterBreak(U"a", 1), 1u);
}

// Each class of character the drawing tells apart, with the cells it takes by itself and
// whether terminals count those differently; the last rows stand where the surrogates (a byte
// that did not decode is kept as one) begin and end.
TEST(UnicodeText, CellWidthsKindsAndWhatTerminalsCountDifferently) {
  using K = CharacterKind;
  struct {
    char32_t ch;
    int cells;
    K kind;
    bool mayDiffer;
  } const cases[] = {
      {U'a', 1, K::kPrintable, false},
      {U'я', 1, K::kPrintable, false},
      {U'─', 1, K::kPrintable, false},
      {U'中', 2, K::kPrintable, false},
      {0x7E, 1, K::kPrintable, false},
      {0x20, 1, K::kPrintable, false},
      {0x301, 0, K::kMark, false},
      {0x20E3, 0, K::kMark, false},  // an enclosing keycap
      {0x5BC, 0, K::kMark, false},   // Hebrew dagesh
      {0x200D, 0, K::kDrawsNothing, false},
      {0x200B, 0, K::kDrawsNothing, false},
      {0x200E, 0, K::kDrawsNothing, false},
      {0x200F, 0, K::kDrawsNothing, false},
      {0xFE0F, 0, K::kDrawsNothing, false},
      {0xE0100, 0, K::kDrawsNothing, false},
      {0x00AD, 0, K::kDrawsNothing, false},
      {0x202E, 0, K::kDrawsNothing, false},
      {0xFEFF, 0, K::kDrawsNothing, false},
      {0x2060, 0, K::kDrawsNothing, false},
      {0x3164, 2, K::kDrawsNothing, false},  // the Hangul filler: blank, two cells
      {0xA0, 1, K::kDrawsNothing, false},
      {0x2003, 1, K::kDrawsNothing, false},
      {0x3000, 2, K::kDrawsNothing, false},
      {0x2028, 1, K::kNoCell, false},
      {0x2029, 1, K::kNoCell, false},
      {0x378, 1, K::kNoCell, false},  // unassigned
      {0xFFFE, 1, K::kNoCell, false},
      {0xFDD0, 1, K::kNoCell, false},
      {0x10FFFF, 1, K::kNoCell, false},
      {0xE000, 1, K::kNoCell, false},  // private use
      {0xF0000, 1, K::kNoCell, false},
      {0x1F468, 2, K::kPrintable, true},
      {0x2764, 1, K::kPrintable, true},
      {0x1F1F7, 1, K::kPrintable, true},
      {0x1F3FD, 2, K::kPrintable, true},
      {0x1F600, 2, K::kPrintable, true},
      {0x01, -1, K::kNoCell, false},
      {0x7F, -1, K::kNoCell, false},
      {0x85, -1, K::kNoCell, false},
      {0xDC80, -1, K::kNoCell, false},
      {0x110000, -1, K::kNoCell, false},
      {0x1F, -1, K::kNoCell, false},
      {0xFFFD, 1, K::kPrintable, false},  // typed, the replacement character is one
      {0xD7FF, 1, K::kNoCell, false},
      {0xD800, -1, K::kNoCell, false},
      {0xDFFF, -1, K::kNoCell, false},
      {0x00, -1, K::kNoCell, false},         // NUL, which uc_width gives no cells, not -1
      {0x0600, 0, K::kDrawsNothing, false},  // a format character that is not default-ignorable
      {0xA9, 1, K::kPrintable, true},        // (C), then the bounds
      {0xAE, 1, K::kPrintable, true},
      {0x203B, 1, K::kPrintable, false},
      {0x203C, 1, K::kPrintable, true},
      {0x042F, 1, K::kPrintable, false},
      {0x2550, 1, K::kPrintable, false},
      {0x2593, 1, K::kPrintable, false},
      {0x25A9, 1, K::kPrintable, false},
      {0x25AA, 1, K::kPrintable, true},
      {0x24C2, 1, K::kPrintable, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ch));
    if (c.kind != K::kNoCell || c.cells < 0) {
      EXPECT_EQ(CellWidth(c.ch), c.cells);
    }
    EXPECT_EQ(KindOf(c.ch), c.kind);
    EXPECT_EQ(WidthMayDiffer(c.ch), c.mayDiffer);
  }
}

// UTF-8 text in another charset: each character the charset has as its bytes, one it lacks as the
// C library spells it there (Cyrillic in Latin letters) or '?', and '?' for a byte that is not
// UTF-8.
TEST(Utf8ToCharset, EachCharacterOrAQuestionMark) {
  struct Case {
    const char* codeset;
    std::string utf8, bytes;
  };
  const Case cases[] = {
      {"UTF-8", "Файл: ok", "Файл: ok"},
      {"UTF-8", "a\xFF\xC3", "a??"},
      {"KOI8-R", "Файл: ok", "\xE6\xC1\xCA\xCC: ok"},
      {"CP1251", "Ёж", "\xA8\xE6"},
      {"ISO-8859-1", "Ёж café ☺", "YOzh caf\xE9 ?"},
      {"ANSI_X3.4-1968", "да, 2", "da, 2"},
      {"no such charset", "да", "da"},  // taken as ASCII
      {"KOI8-R",
       "a\xFF\xD0"
       "b",
       "a??b"},
      {"KOI8-R", "a", "a"},     // one whole byte
      {"KOI8-R", "\xD0", "?"},  // nothing whole: only the sequence cut short
      {"KOI8-R", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8ToCharset(c.utf8, c.codeset), c.bytes) << c.codeset << " " << c.utf8;
}

// The answers kept without the text service's tables (the skin tones, the regional indicators,
// which glyphs may be drawn wider than the tables say) are the service's own, character by
// character.
TEST(UnicodeText, WhatIsAnsweredWithoutTheTablesIsWhatTheTablesSay) {
  for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;  // the bytes kept, below
    const bool modifier = uc_is_property_emoji_modifier(ch),
               indicator = uc_is_property_regional_indicator(ch);
    ASSERT_EQ(IsEmojiModifier(ch), modifier) << std::hex << static_cast<uint32_t>(ch);
    ASSERT_EQ(IsRegionalIndicator(ch), indicator) << std::hex << static_cast<uint32_t>(ch);
    ASSERT_EQ(WidthMayDiffer(ch),
              ch >= 0xA0 && (uc_is_property_extended_pictographic(ch) || indicator || modifier))
        << std::hex << static_cast<uint32_t>(ch);
  }
  for (const char32_t ch : {char32_t{0xDC80}, char32_t{0xDCFF}, char32_t{0x110000}})
    EXPECT_FALSE(WidthMayDiffer(ch));
}

}  // namespace
}  // namespace zelkor
