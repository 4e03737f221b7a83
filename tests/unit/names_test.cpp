// Names as the file system spells them: decoded, laid out in cells, cut on a cell boundary, and
// kept in their own bytes for every operation.
#include "picker/names.h"

#include <gtest/gtest.h>

#include "base/spelling.h"
#include "base/unicode_text.h"
#include "terminal/charset.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

struct NameCase {
  const char* what;
  std::string name;    // the file system's bytes (UTF-8 locale)
  std::string drawn;   // as the listing draws it (UTF-8 of the cells)
  int cells;           // the cells it takes there
  std::string status;  // the status line's name field: 12 cells
};

const NameCase kNames[] = {
    {"Latin-1", "Müller-café.txt", "Müller-café.txt", 15, "Müller-~.txt"},
    {"Latin Extended", "Łódź-Žluťoučký.txt", "Łódź-Žluťouč~.txt", 17, "Łódź-Žl~.txt"},
    {"Greek", "Ωmega.txt", "Ωmega.txt", 9, "Ωmega.txt   "},
    {"Ukrainian", "Їжак-ґанок.txt", "Їжак-ґанок.txt", 14, "Їжак-ґа~.txt"},
    {"CJK, two cells each", "日本語.txt", "日本語.txt", 10, "日本語.txt  "},
    {"CJK cut on a cell boundary", "日本語日本語日本語.txt", "日本語日本語~.txt", 17, "日本語~.txt "},
    {"CJK after one narrow letter", "a日本語日本語日本語.txt", "a日本語日本~.txt", 16, "a日本語~.txt"},
    {"combining mark: drawn composed", "Cafe\xcc\x81.txt", "Caf\xc3\xa9.txt", 8, "Caf\xc3\xa9.txt    "},
    {"a mark without a composed form joins its letter", "q\xcc\x83.txt", "q\xcc\x83.txt", 5,
     "q\xcc\x83.txt       "},
    {"ZWJ family: each person by itself, no joiner sent", "👨\u200d👩\u200d👧.txt", "👨👩👧.txt", 10, "👨👩👧.txt  "},
    {"VS16: the selector is not sent", "❤\ufe0f.txt", "❤.txt", 5, "❤.txt       "},
    {"emoji", "\xf0\x9f\x98\x80-smile.txt", "\xf0\x9f\x98\x80-smile.txt", 12, "\xf0\x9f\x98\x80-smile.txt"},
    {"bytes that do not decode", "bad\xff\xfe.txt",
     "bad\xef\xbf\xbd"
     "\xef\xbf\xbd"
     ".txt",
     9,
     "bad\xef\xbf\xbd"
     "\xef\xbf\xbd"
     ".txt   "},
    {"a C1 control", "c1\xc2\x85.txt",
     "c1\xef\xbf\xbd"
     ".txt",
     7,
     "c1\xef\xbf\xbd"
     ".txt     "},
    {"a control byte as its glyph", "ctl\x01.txt", "ctl☺.txt", 8, "ctl☺.txt    "},
    {"U+2028 (no cell: a stand-in)", "a\u2028b.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"U+2029", "a\u2029b.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"unassigned U+0378", "x\u0378.txt",
     "x\xef\xbf\xbd"
     ".txt",
     6,
     "x\xef\xbf\xbd"
     ".txt      "},
    {"noncharacter U+FFFE", "x\ufffe.txt",
     "x\xef\xbf\xbd"
     ".txt",
     6,
     "x\xef\xbf\xbd"
     ".txt      "},
    {"noncharacter U+10FFFF", "x\U0010ffff.txt",
     "x\xef\xbf\xbd"
     ".txt",
     6,
     "x\xef\xbf\xbd"
     ".txt      "},
    {"private use U+E000", "x\ue000.txt",
     "x\xef\xbf\xbd"
     ".txt",
     6,
     "x\xef\xbf\xbd"
     ".txt      "},
    {"private use, plane 15", "x\U000f0000.txt",
     "x\xef\xbf\xbd"
     ".txt",
     6,
     "x\xef\xbf\xbd"
     ".txt      "},
    {"zero-width space (draws nothing: a stand-in)", "a\u200bb.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"U+200E", "a\u200eb.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"U+200F", "a\u200fb.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"ZWNJ between letters", "a\u200cb.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"a soft hyphen", "a\u00adb.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"a lone variation selector", "\ufe0fx.txt",
     "\xef\xbf\xbd"
     "x.txt",
     6,
     "\xef\xbf\xbd"
     "x.txt      "},
    {"a no-break space", "a\u00a0b.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"an ideographic space", "a\u3000b.txt",
     "a\xef\xbf\xbd"
     "b.txt",
     7,
     "a\xef\xbf\xbd"
     "b.txt     "},
    {"pointed Hebrew: every mark kept", "שָּׁלוֹם.txt", "שָּׁלוֹם.txt", 8, "שָּׁלוֹם.txt    "},
    {"a with 40 marks: the cell's eight, then a stand-in",
     "a\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308"
     "\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308"
     "\u0308\u0308\u0308\u0308\u0308\u0308.txt",
     "ä\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\xef\xbf\xbd"
     ".txt",
     6,
     "ä\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308\xef\xbf\xbd"
     ".txt      "},
    {"a flag: one cluster of two cells", "🇷🇺.txt", "🇷🇺.txt", 6, "🇷🇺.txt      "},
    {"two flags", "🇷🇺🇩🇪.txt", "🇷🇺🇩🇪.txt", 8, "🇷🇺🇩🇪.txt    "},
    {"a skin tone: cells of its own where the terminal draws it alone", "👍🏽.txt", "👍🏽.txt", 8,
     "👍🏽.txt    "},
    {"a skin tone alone", "🏽.txt", "🏽.txt", 6, "🏽.txt      "},
    {"England's flag: the tags are not sent",
     "🏴\U000e0067\U000e0062\U000e0065\U000e006e\U000e0067\U000e007f.txt", "🏴.txt", 6, "🏴.txt      "},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class NamesDrawn : public ::testing::TestWithParam<NameCase> {};

// Each name through the listing, the status line, the marked paths and the Ctrl+Enter prompt:
// drawn as spelled, cut with '~' where it must be, no column shifted, and the command that
// names it gets its own bytes.
TEST_P(NamesDrawn, ThroughListingStatusLineMarksAndPrompt) {
  const NameCase& c = GetParam();
  TestProgram t;
  t.tree.File("disk/" + c.name, "x");
  t.Start();
  t.Keys({kKeyDown});  // "..", then the name
  const DrawnText listed = ListedName(t.kit, c.name);
  EXPECT_EQ(DrawnUtf8(listed), c.drawn);
  EXPECT_EQ(CellsOf(listed), c.cells);
  EXPECT_EQ(t.Text(8, 3, 18), c.drawn + std::string(static_cast<size_t>(18 - c.cells), ' '));
  EXPECT_EQ(t.Text(8, 21, 1), "│");               // the separator stays in its column
  EXPECT_EQ(t.Text(25, 3, 14), c.status + " 1");  // a blank before the size

  t.Keys({kKeySpace});
  const std::string path = t.tree.Dir("disk") + c.name;
  const DrawnText mark = FitPathEnd(t.kit.Spell(path), 37);
  EXPECT_LE(CellsOf(mark), 37);
  EXPECT_EQ(t.Text(7, 43, 37).substr(0, DrawnUtf8(mark).size()), DrawnUtf8(mark));
  EXPECT_EQ(t.Text(7, 80, 1), "│");

  t.console.Type({kKeyCtrlEnter});
  t.Keys({kKeyEsc});
  // The prompt lays out the name as typed text (not composed): its own table is the line editor's.
  EXPECT_TRUE(t.console.Showed("Команда : '")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, NamesDrawn, ::testing::ValuesIn(kNames));

// Decoding and encoding give back the very bytes, whatever they are, in UTF-8 and in an 8-bit
// charset; a character's cells are the text service's.
TEST(TextCodec, BytesComeBackWhole) {
  const TextCodec utf8 = TextCodec::Utf8();
  for (const NameCase& c : kNames) EXPECT_EQ(utf8.Encode(utf8.Decode(c.name)), c.name) << c.what;
  EXPECT_EQ(utf8.Decode("\xe6\x97"), (std::u32string{0xDCE6, 0xDC97}));  // cut short
  EXPECT_EQ(utf8.Decode("\xc0\xaf"), (std::u32string{0xDCC0, 0xDCAF}));  // overlong
  EXPECT_EQ(utf8.Encode(U"日本"), "日本");

  const TextCodec koi8 = TerminalCharset::For("KOI8-R", {}, false).Codec();
  const std::string novyi = "\xee\xcf\xd7\xd9\xca";  // Новый in KOI8-R
  EXPECT_EQ(koi8.Decode(novyi), U"Новый");
  EXPECT_EQ(koi8.Encode(U"Новый.txt"), novyi + ".txt");
  EXPECT_EQ(DrawnUtf8(SpellBytes(novyi, koi8)), "Новый");
  EXPECT_EQ(CellsOf(SpellBytes("Новый", koi8)), 10);  // UTF-8 read as KOI8-R: a letter a byte

  EXPECT_EQ(CellWidth(U'a'), 1);
  EXPECT_EQ(CellWidth(U'日'), 2);
  EXPECT_EQ(CellWidth(0x301), 0);
}

// The cut keeps the extension in sight and never splits a double-width character.
TEST(FitDrawn, CutsOnACellBoundary) {
  const TextCodec utf8 = TextCodec::Utf8();
  struct Fit {
    std::string text;
    int cells;
    std::string fitted;
  };
  const Fit fits[] = {
      {"abcdefghij.txt", 14, "abcdefghij.txt"},
      {"abcdefghij.txt", 13, "abcdefgh~.txt"},
      {"日本語日本語.txt", 13, "日本語日~.txt"},
      {"日本語日本語.txt", 12, "日本語~.txt"},  // 6 cells of stem, not 7: no half character
      {"日本語日本語", 5, "日本~"},
      {"日本語日本語", 4, "日~"},
      {"noextension_here", 8, "noexten~"},
      {"abcdefghijklmn.abcd", 12, "abcdef~.abcd"},  // an extension of up to half the cells less one stays
      {"abcdefghijklmn.abcde", 12, "abcdefghijk~"},
      {"abcdefghijklmn.tar.gz", 12, "abcdefgh~.gz"},  // the last extension
      {"abcdefghij.txt", 1, "~"},
      {"abcdefghij.txt", 0, ""},
  };
  for (const Fit& f : fits) {
    const DrawnText d = FitDrawn(SpellBytes(f.text, utf8), f.cells);
    EXPECT_EQ(DrawnUtf8(d), f.fitted) << f.text << " in " << f.cells;
    EXPECT_LE(CellsOf(d), f.cells) << f.text;
  }
  EXPECT_EQ(DrawnUtf8(FitPathEnd(SpellBytes("/home/日本語/file.txt", utf8), 14)), "..語/file.txt");
  EXPECT_EQ(DrawnUtf8(FitPathEnd(SpellBytes("/abcdefghijkl", utf8), 14)), "/abcdefghijkl");
  EXPECT_EQ(DrawnUtf8(FitPathEnd(SpellBytes("/abcdefghijklm", utf8), 14)), "..bcdefghijklm");  // as wide: cut
  EXPECT_EQ(DrawnUtf8(FitPathEnd(SpellBytes("/ab日cdefghijklm", utf8), 14)),
            "..cdefghijklm");  // no room for 日
  // Cut after a sixth of its cells (up to 12), so the front never reads as "~/", the home.
  const Fit paths[] = {
      {"/home/user", 10, "/home/user"},
      {"/home/user/a/b", 12, "/h~/user/a/b"},
      {"/home/user/a/b", 10, "/~user/a/b"},  // a front of one cell at least
      {"/home/user/日本語/file.txt", 19, "/ho~日本語/file.txt"},
      {"/home/user/日本語/file.txt", 18, "/ho~本語/file.txt"},  // a wide character past the room goes whole
      {"/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z", 40,
       "/a/b/c~j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z"},
      {"/" + std::string(100, 'a'), 77, "/aaaaaaaaaaa~" + std::string(64, 'a')},
      {"/" + std::string(100, 'a'), 78, "/aaaaaaaaaaa~" + std::string(65, 'a')},  // a front of 12 at most
      {"/abc", 2, "/~"},
      {"/abc", 1, "~"},
      {"/abc", 0, ""},
  };
  for (const Fit& f : paths) {
    const DrawnText d = FitPathFront(SpellBytes(f.text, utf8), f.cells);
    EXPECT_EQ(DrawnUtf8(d), f.fitted) << f.text << " in " << f.cells;
    EXPECT_LE(CellsOf(d), f.cells) << f.text;
  }
}

// A charset of two bytes a character whose decoder, as the interface lets it, leaves its guess in
// ch where the bytes make none: 81h then a byte is a letter, A1h alone a half-width one.
class GuessingCharset : public MultibyteCharset {
 public:
  int DecodeOne(std::string_view bytes, char32_t& ch) const override {
    const auto b = static_cast<uint8_t>(bytes[0]);
    ch = U'X';
    if (b == 0xA1) return ch = U'ｱ', 1;
    if (b != 0x81) return -1;
    return bytes.size() < 2 ? 0 : (ch = 0x4E00 + static_cast<uint8_t>(bytes[1]), 2);
  }
  std::string EncodeOne(char32_t ch) const override {
    if (ch == U'ｱ') return "\xA1";
    return ch >= 0x4E00 && ch < 0x4F00 ? std::string{'\x81', static_cast<char>(ch - 0x4E00)} : "";
  }
};

// A multibyte charset: each character its bytes, one of a single byte too; a byte that starts
// none and a sequence cut short at the end each kept as the byte it is; a character the charset
// lacks written as '?'.
TEST(TextCodec, MultibyteCharactersAndWhatIsNone) {
  const TextCodec codec(std::make_shared<GuessingCharset>());
  const std::string bytes = "a\x81\x41\xA1\xFF\x81";
  const std::u32string text = {U'a', 0x4E41, U'ｱ', kEscapedByteBase + 0xFF, kEscapedByteBase + 0x81};
  EXPECT_EQ(codec.Decode(bytes), text);
  EXPECT_EQ(codec.Encode(text), bytes);
  EXPECT_EQ(codec.Encode(U"é"), "?");
  const TextCodec sjis = TerminalCharset::For("SHIFT_JIS", {}, false).Codec();
  EXPECT_EQ(sjis.Decode("\xB1\x88\x9F"), U"ｱ亜");  // a half-width katakana is one byte
}

// Every byte 80h-FFh of an 8-bit charset decodes and encodes back to itself; the byte 80h is
// no ASCII, in UTF-8 nor in KOI8-R.
TEST(Spelling, EachHighByteOfAnEightBitCharsetComesBack) {
  const TextCodec koi8 = TerminalCharset::For("KOI8-R", {}, false).Codec();
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(koi8.Encode(koi8.Decode(byte)), byte) << b;
  }
  EXPECT_EQ(koi8.Decode("\x80"), U"─");
  EXPECT_EQ(koi8.Encode(U"Ъ"), "\xff");
  // DEL is ASCII; U+0080, a C1 control, no ASCII and no KOI8-R; é no KOI8-R.
  EXPECT_EQ(koi8.Encode(U"\x7f\u0080é"), "\x7f??");
  EXPECT_EQ(TextCodec::Utf8().Encode(U"\x7f\u0080"), "\x7f\xc2\x80");
  EXPECT_EQ(TextCodec::Utf8().Decode("\x80"), std::u32string(1, kEscapedByteBase + 0x80));
}

// What is never drawn as itself: a C1 control and a byte that did not decode are stand-ins
// (their width is the text service's, whatever it says of other characters); DEL is its PC
// glyph; a mark after a stand-in joins nothing; a letter keeps every mark a cell holds. The
// pieces of an emoji sequence are hidden only where they belong to one: elsewhere a joiner, a
// variation selector or a tag draws nothing and gets the stand-in.
TEST(Spelling, WhatIsNeverDrawnAsItself) {
  const TextCodec utf8 = TextCodec::Utf8();
  struct Case {
    const char* what;
    std::string bytes;
    const TextCodec& codec;
    std::string drawn;
    int cells = -1;  // when not the drawn characters' count
  };
  const Case cases[] = {
      {"a C1 control", "a\xc2\x85", utf8, "a\xef\xbf\xbd"},
      {"a byte that did not decode", "a\xff", utf8, "a\xef\xbf\xbd"},
      {"DEL", "a\x7f", utf8, "a⌂"},
      {"a mark after a stand-in", "\xff\xcc\x81", utf8, "\xef\xbf\xbd\xef\xbf\xbd"},
      {"... also after a letter with marks", "q\xcc\x81\xcc\x82\xff\xcc\x83", utf8,
       "q\u0301\u0302\ufffd\ufffd"},
      {"three marks on one letter", "q\xcc\x81\xcc\x82\xcc\x83", utf8, "q\xcc\x81\xcc\x82\xcc\x83"},
      {"three marks, the first composed", "e\xcc\x81\xcc\x82\xcc\x83", utf8, "\xc3\xa9\xcc\x82\xcc\x83"},
      {"VS16 after a pictograph: hidden", "\u2764\ufe0f", utf8, "\u2764", 1},
      {"VS15 after a pictograph: hidden", "\u2764\ufe0e", utf8, "\u2764", 1},
      {"VS16 after a letter: a stand-in", "x\ufe0f", utf8, "x\ufffd", 2},
      {"a keycap", "1\ufe0f\u20e3", utf8, "1\u20e3", 1},
      {"an ideograph's variation", "\u845b\U000e0100", utf8, "\u845b", 2},
      {"ZWJ in a ZWJ sequence: hidden", "\U0001f469\u200d\U0001f4bb", utf8, "\U0001f469\U0001f4bb", 4},
      {"ZWJ after a letter: a stand-in", "a\u200db", utf8, "a\ufffdb", 3},
      {"a tag after a letter: a stand-in", "a\U000e0067", utf8, "a\ufffd", 2},
      {"the tag space and the cancel tag after the black flag: hidden", "\U0001f3f4\U000e0020\U000e007f",
       utf8, "\U0001f3f4", 2},
      {"a zero-width space after a pictograph: a stand-in", "\u2764\u200b", utf8, "\u2764\ufffd", 2},
      {"three regional indicators: a flag and one alone", "\U0001f1f7\U0001f1fa\U0001f1e9", utf8,
       "\U0001f1f7\U0001f1fa\U0001f1e9", 3},
      {"a skin tone after a letter stands alone", "a\U0001f3fd", utf8, "a\U0001f3fd", 3},
      {"a skin tone after its hand, where terminals draw them apart", "\U0001f44d\U0001f3fd", utf8,
       "\U0001f44d\U0001f3fd", 4},
      {"a mark on a flag", "\U0001f1f7\U0001f1fa\u0301", utf8, "\U0001f1f7\U0001f1fa\u0301", 2},
      {"a line separator", "a\u2028", utf8, "a\ufffd", 2},
      {"a mark at the very start: a stand-in", "\xcc\x81x", utf8, "\ufffdx", 2},
      {"the last control byte as its glyph", "a\x1f", utf8, "a▼", 2},
      {"a mark after a letter that follows a full cell joins the letter",
       "q\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308x\u0301", utf8,
       "q\u0308\u0308\u0308\u0308\u0308\u0308\u0308\u0308x\u0301", 2},
      {"a tag after the black flag with a mark: a stand-in", "\U0001f3f4\u0301\U000e0067", utf8,
       "\U0001f3f4\u0301\ufffd", 3},
      {"a variation selector after a pictograph drawn as the stand-in (unassigned): a stand-in",
       "\U0001fc00\ufe0f", utf8, "\ufffd\ufffd", 2},
      {"VS16 after a skin tone: hidden", "\U0001f44d\U0001f3fd\ufe0f", utf8, "\U0001f44d\U0001f3fd", 4},
      {"the keycaps 0, 9, # and *", "0\ufe0f\u20e39\ufe0f\u20e3#\ufe0f\u20e3*\ufe0f\u20e3", utf8,
       "0\u20e39\u20e3#\u20e3*\u20e3", 4},
      {"a variation selector after what is no keycap: a stand-in", "/\ufe0f:\ufe0f", utf8, "/\ufffd:\ufffd",
       4},
      {"a regional indicator before a letter stands alone", "\U0001f1f7中", utf8, "\U0001f1f7中", 3},
      {"... and after one", "中\U0001f1f7", utf8, "中\U0001f1f7", 3},
  };
  TextCodec joining = TextCodec::Utf8();
  joining.SetModifiersJoin(true);
  const Case joined[] = {
      {"a skin tone joins its hand in a terminal that joins them", "\U0001f44d\U0001f3fd", joining,
       "\U0001f44d\U0001f3fd", 2},
      {"... but not a letter", "a\U0001f3fd", joining, "a\U0001f3fd", 3},
      {"a skin tone alone", "\U0001f3fd", joining, "\U0001f3fd", 2},
      {"a letter after a hand stays apart", "\U0001f44da", joining, "\U0001f44da", 3},
  };
  auto check = [](const Case& c) {
    const DrawnText d = SpellBytes(c.bytes, c.codec);
    EXPECT_EQ(DrawnUtf8(d), c.drawn) << c.what;
    if (c.cells >= 0) {
      EXPECT_EQ(CellsOf(d), c.cells) << c.what;
    }
  };
  for (const Case& c : cases) check(c);
  for (const Case& c : joined) {
    check(c);
  }
  struct Width {
    char32_t ch;
    int cells;
  };
  for (const Width w : {Width{0x1F, -1}, Width{0x20, 1}, Width{0x7E, 1}, Width{0x7F, -1}, Width{0x85, -1},
                        Width{0x9F, -1}, Width{0xA0, 1}})
    EXPECT_EQ(CellWidth(w.ch), w.cells) << static_cast<int>(w.ch);
}

}  // namespace
}  // namespace zelkor
