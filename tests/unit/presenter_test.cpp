#include "terminal/presenter.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <vterm.h>

#include <cstdio>
#include <memory>
#include <random>

#include "printable.h"
#include "screen/palette.h"
#include "test_support.h"

namespace zelkor {
namespace {

using test::FakeConsole;

const LineDrawing kXtermLines{"``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x1b(0", "\x1b(B", ""};

TerminalTraits Speaking(const char* codeset, const LineDrawing& lines) {
  TerminalTraits traits;
  traits.charset = TerminalCharset::For(codeset, lines, false);
  return traits;
}

// A screen with frames, Russian text and the bottom-right cell in use.
void DrawFramesAndRussian(ScreenKit& kit) {
  kit.PutText(Utf8ToCp866("╒═ Список файлов ═╕ ╔═╦═╗ ┌─┬─┐"), 1, 1, 0x1F);
  kit.PutText(Utf8ToCp866("│ Ёлки, ёжик: 5 Кб │ ║ ║ ║ │ │ │"), 2, 1, 0x1F);
  kit.PutText(Utf8ToCp866("╘══════════════════╛ ╚═╩═╝ └─┴─┘"), 3, 1, 0x1F);
  kit.PutText(Utf8ToCp866("Мин. время =00:00:00"), 25, 61, 0x5B);
}

// What a terminal speaking codeset shows for bytes: the bytes read as that charset (iconv),
// then through libvterm. Rows in UTF-8 without trailing blanks.
std::vector<std::string> ShownBy(const std::string& codeset, const std::string& bytes) {
  std::string utf8 = bytes;
  if (codeset != "UTF-8") {
    iconv_t cd = iconv_open("UTF-8", codeset.c_str());
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codeset;
    utf8.assign(bytes.size() * 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = utf8.size();
    char* out = utf8.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1))
        << codeset << ": not " << codeset;
    utf8.resize(utf8.size() - outLeft);
    iconv_close(cd);
  }
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(kScreenRows, kScreenCols), vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt.get(), utf8.data(), utf8.size());
  std::vector<std::string> rows;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string text;
    for (int col = 0; col < kScreenCols; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      AppendUtf8(text, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

TEST(Presenter, AFrameWithOneChangedCellSendsOnlyThatCell) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  Presenter presenter(ColourMode::kTrueColour, true);
  const std::string first = presenter.Frame(kit);
  EXPECT_GT(first.size(), 2000u);       // everything
  EXPECT_EQ(presenter.Frame(kit), "");  // nothing changed
  kit.PutText("\xB3", 7, 21, 0x1F);
  const std::string one = presenter.Frame(kit);
  EXPECT_EQ(one, "\x1b[7;21H\x1b[38;2;255;255;255;48;2;0;0;170m\xe2\x94\x82");
  presenter.Invalidate();
  EXPECT_GT(presenter.Frame(kit).size(), 2000u);
}

TEST(Presenter, ControlBytesAreDrawnAsGlyphsNeverSent) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  Presenter presenter(ColourMode::k16, false);
  presenter.Frame(kit);
  kit.PutText("\x1b\n\r\x07\x01", 3, 3, 0x07);
  const std::string out = presenter.Frame(kit);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      ASSERT_EQ(out[i + 1], '[') << "an escape that is not ours at " << i;
      continue;
    }
    EXPECT_GE(c, 0x20) << "control byte " << int(c) << " at " << i;
  }
  EXPECT_NE(out.find("\xe2\x86\x90"), std::string::npos);  // 1Bh drawn as ←
  EXPECT_NE(out.find("\xe2\x98\xba"), std::string::npos);  // 01h drawn as ☺
}

// A screen all in one attribute: its colours go out once, as each mode says them. Yellow on the
// program's blue, and dark grey (the first bright colour) on light grey.
TEST(Presenter, OneAttributeInEachColourMode) {
  struct Case {
    uint8_t attr;
    ColourMode mode;
    const char* parameters;
  };
  const Case cases[] = {
      {0x1E, ColourMode::kTrueColour, "38;2;255;255;85;48;2;0;0;210"},
      {0x1E, ColourMode::k256, "38;5;227;48;5;20"},
      {0x1E, ColourMode::k16, "93;44"},
      {0x1E, ColourMode::k8, "1;33;44"},
      {0x78, ColourMode::kTrueColour, "38;2;85;85;85;48;2;170;170;170"},
      {0x78, ColourMode::k256, "38;5;240;48;5;248"},
      {0x78, ColourMode::k16, "90;47"},
      {0x78, ColourMode::k8, "1;30;47"},
  };
  for (const Case& c : cases) {
    test::FakeConsole console;
    ScreenKit kit(console, console, console);
    kit.dac().Set(1, 0, 0, 52);  // the program's blue
    kit.PutText(std::string(kScreenRows * kScreenCols, ' '), 1, 1, c.attr);
    kit.CursorOff();
    const std::string out = Presenter(c.mode, false).Frame(kit);
    EXPECT_NE(out.find(std::string("\x1b[") + c.parameters + "m"), std::string::npos)
        << c.parameters << " in " << out;
  }
}

TEST(Presenter, CursorShapesAndMoves) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  Presenter presenter(ColourMode::k16, true);
  kit.CursorOff();
  presenter.Frame(kit);
  kit.GotoRowCol(14, 20);
  kit.SetCursorShape(CursorShape::kInsert);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[14;20H\x1b[3 q\x1b[?25h");
  kit.GotoRowCol(14, 21);
  EXPECT_EQ(presenter.Frame(kit), " ");  // one cell on: writing the blank again is the shortest move
  kit.GotoRowCol(14, 2);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[2G");
  kit.GotoRowCol(14, 60);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[58C");
  kit.GotoRowCol(3, 1);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[3H");
  kit.GotoRowCol(1, 1);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[H");
  kit.CursorOff();
  EXPECT_EQ(presenter.Frame(kit), "\x1b[?25l");
}

// A terminal emulator fed the presenter's bytes: what it shows, cell by cell.
class Emulator {
 public:
  // autoMargin: the terminal wraps at the right edge (where the session cannot switch that off).
  explicit Emulator(bool autoMargin = false) : vt_(vterm_new(kScreenRows, kScreenCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    if (!autoMargin) Feed("\x1b[?7l");  // as the terminal session sets it: no wrap at the right edge
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The glyph, colours (as RGB) and boldness of a cell, as text for comparing and printing.
  std::string Seen(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
    vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
    // The right half of a double-width character: libvterm keeps no colours of its own for it.
    if (cell.chars[0] == static_cast<uint32_t>(-1)) return "right half";
    char text[64];
    const uint32_t ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];  // an erased cell is a blank
    std::snprintf(text, sizeof text, "U+%04X %02x%02x%02x/%02x%02x%02x%s", ch, cell.fg.rgb.red,
                  cell.fg.rgb.green, cell.fg.rgb.blue, cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue,
                  cell.attrs.bold ? " bold" : "");
    std::string seen = text;
    for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)  // the marks joined to it
      seen += " +" + std::to_string(cell.chars[i]);
    return seen;
  }
  std::string Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1);
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// Frames of random edits: colours that differ in one half, in both, in brightness only; text
// next to, apart from and over what was there, with double-width characters and combining marks;
// the cursor shown, moved and hidden. Each frame's bytes, decoded, must show what a full repaint
// of the same screen shows. Each mode with and without erasing, with and without repeating; where
// the last cell has to be inserted (auto margins on); and lines through the line-drawing set
// (ASCII), with erasing, where a cell skipped over must not be written again outside that set.
// (With auto margins on, libvterm wraps after a REP that ends one column short of the edge, which
// xterm does not; so the inserting terminal here does not repeat.)
TEST(Presenter, SendingOnlyWhatChangedShowsWhatAFullRepaintShows) {
  TerminalTraits repeating;
  repeating.repeat = true;
  TerminalTraits inserting{TerminalCharset(), BottomRight::kInsert, "\x1b[4h", "\x1b[4l", false, false};
  const TerminalTraits lineSet = Speaking("ANSI_X3.4-1968", kXtermLines);
  for (ColourMode mode : {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16, ColourMode::k8}) {
    for (int variant = 0; variant < 6; ++variant) {
      const bool erase = variant % 2 == 1;
      const TerminalTraits& traits = variant < 2   ? TerminalTraits{}
                                     : variant < 4 ? repeating
                                     : variant < 5 ? inserting
                                                   : lineSet;
      FakeConsole console;
      ScreenKit kit(console, console, console);
      kit.dac().Set(1, 0, 0, 52);  // a register the program changes
      kit.CursorOff();
      Presenter presenter(mode, true, erase, traits);
      Emulator terminal(traits.bottomRight == BottomRight::kInsert);
      std::mt19937 random(14);
      auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
      static const uint8_t kAttrs[] = {0x1F, 0x1E, 0x17, 0x70, 0x7E, 0x4F,
                                       0x1F, 0x9F, 0x07, 0x0F, 0x08, 0x30};
      for (int frame = 0; frame < 60; ++frame) {
        for (int edit = pick(12); edit >= 0; --edit) {
          std::string text(static_cast<size_t>(1 + pick(frame == 0 ? 80 : 12)), ' ');
          for (char& c : text) c = "        ab\xB3\xCD\xA0\xE0\x01"[pick(15)];
          if (pick(3) == 0) text.assign(static_cast<size_t>(1 + pick(30)), "a \xCD"[pick(3)]);  // runs
          kit.PutText(text, 1 + pick(kScreenRows), 1 + pick(kScreenCols), kAttrs[pick(12)]);
          if (traits.charset.IsUtf8() && pick(4) == 0)  // names as spelled: wide, and with a mark
            kit.PutDrawn(Spell(U"日本e\u0301", TextCodec::Utf8()), 1 + pick(kScreenRows),
                         1 + pick(kScreenCols), kAttrs[pick(12)]);
        }
        if (pick(3) == 0) {
          kit.GotoRowCol(1 + pick(kScreenRows), 1 + pick(kScreenCols));
          if (pick(2) == 0)
            kit.CursorOn();
          else
            kit.CursorOff();
        }
        terminal.Feed(presenter.Frame(kit));

        Presenter full(mode, true, false, traits.charset.IsUtf8() ? TerminalTraits{} : traits);
        Emulator repainted;
        repainted.Feed(full.Frame(kit));
        for (int row = 1; row <= kScreenRows; ++row)
          for (int col = 1; col <= kScreenCols; ++col)
            ASSERT_EQ(terminal.Seen(row, col), repainted.Seen(row, col))
                << "mode " << static_cast<int>(mode) << ", variant " << variant << ", frame " << frame
                << ", cell " << row << ";" << col;
        if (kit.GetCursorShape() != CursorShape::kHidden) {
          ASSERT_EQ(terminal.Cursor(), repainted.Cursor())
              << "mode " << static_cast<int>(mode) << ", frame " << frame;
        }
      }
    }
  }
}

// Once the screen has numbered its marks anew, the numbers the presenter kept from the frames
// before name other lists: the next frame must still show what a full repaint shows. Here the
// letters drawn last take, in the new numbering, the very numbers the terminal's letters had.
TEST(Presenter, MarksShowRightAfterTheScreenNumbersThemAnew) {
  const auto marked = [](int n) {
    return Spell(
        std::u32string{U'q', static_cast<char32_t>(0x300 + n % 112), static_cast<char32_t>(0x300 + n / 112)},
        TextCodec::Utf8());
  };
  FakeConsole console;
  ScreenKit kit(console, console, console);
  Presenter presenter(ColourMode::k16, false);
  Emulator terminal;
  for (int col = 1; col <= 40; ++col) kit.PutDrawn(marked(col), 2, col, 0x07);
  terminal.Feed(presenter.Frame(kit));
  kit.PutText(std::string(20, 'q'), 2, 1, 0x07);  // the first twenty lists held no more
  const unsigned renumbered = kit.Renumbered();
  for (int n = 100; kit.Renumbered() == renumbered; ++n) kit.PutDrawn(marked(n), 3, 1, 0x07);
  for (int col = 1; col <= 20; ++col) kit.PutDrawn(marked(20 + col), 2, col, 0x07);
  terminal.Feed(presenter.Frame(kit));
  Presenter full(ColourMode::k16, false);
  Emulator repainted;
  repainted.Feed(full.Frame(kit));
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 40; ++col)
      ASSERT_EQ(terminal.Seen(row, col), repainted.Seen(row, col)) << "cell " << row << ";" << col;
}

TEST(Presenter, OnlyTheHalfOfAColourThatChangedIsSent) {
  struct Case {
    ColourMode mode;
    const char* want;
  };
  // Cells 0x1F, 0x1E (foreground), 0x2E (background), 0x2E again, then 0xAE (blink bit: no change).
  const Case cases[] = {
      {ColourMode::kTrueColour, "\x1b[38;2;255;255;85m2\x1b[48;2;0;170;0m34"},
      {ColourMode::k256, "\x1b[38;5;227m2\x1b[48;5;34m34"},
      {ColourMode::k16, "\x1b[93m2\x1b[42m34"},
      {ColourMode::k8, "\x1b[33m2\x1b[42m34"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    ScreenKit kit(console, console, console);
    kit.CursorOff();
    Presenter presenter(c.mode, false);
    kit.PutText("0", 3, 10, 0x0F);
    presenter.Frame(kit);
    kit.PutText("1", 3, 10, 0x1F);
    presenter.Frame(kit);  // the pen is now bright white on blue
    kit.PutText("2", 3, 11, 0x1E);
    kit.PutText("3", 3, 12, 0x2E);
    kit.PutText("4", 3, 13, 0xAE);
    EXPECT_EQ(presenter.Frame(kit), c.want) << "mode " << static_cast<int>(c.mode);
  }
  // Eight colours: brightness is bold, set and cleared only where it changes.
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  Presenter presenter(ColourMode::k8, false);
  presenter.Frame(kit);
  kit.PutText("x", 5, 1, 0x17);
  presenter.Frame(kit);
  kit.PutText("abc", 5, 2, 0x1F);
  kit.PutText("d", 5, 5, 0x1E);
  kit.PutText("e", 5, 6, 0x16);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[1mabc\x1b[33md\x1b[22me");
}

// Two colours side by side on two rows: in 24-bit mode a colour change costs more than a move,
// so the cells go colour by colour (the terminal's colours first); in 16 colours a change costs
// less, so they go row by row.
TEST(Presenter, CellsGoColourByColourWhereThatIsShorter) {
  struct Case {
    ColourMode mode;
    std::string want;
  };
  const Case cases[] = {
      {ColourMode::kTrueColour, "\x1b[5;3Ha\x1b[6;3Ha\x1b[5;4H\x1b[38;2;255;255;85mb\x1b[6;4Hb"},
      {ColourMode::k16, "\x1b[5;3Ha\x1b[93mb\x1b[6;3H\x1b[97ma\x1b[93mb"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    ScreenKit kit(console, console, console);
    kit.CursorOff();
    Presenter presenter(c.mode, false);
    kit.PutText("x", 3, 1, 0x1F);
    presenter.Frame(kit);  // the terminal's colours are now bright white on blue
    for (int row = 5; row <= 6; ++row) {
      kit.PutText("a", row, 3, 0x1F);
      kit.PutText("b", row, 4, 0x1E);
    }
    EXPECT_EQ(presenter.Frame(kit), c.want) << "mode " << static_cast<int>(c.mode);
  }
}

// A run of one glyph in one colour goes as the glyph and ESC [ n b where the terminal repeats and
// that is shorter; never across a colour change, never through the line-drawing set, never
// past the row's end or into a bottom-right cell that is inserted.
TEST(Presenter, RunsOfOneGlyphAreRepeatedWhereTheTerminalCan) {
  struct Put {
    std::string text;
    int row, col;
    uint8_t attr;
  };
  struct Case {
    const char* what;
    TerminalTraits traits;
    std::vector<Put> earlier;  // drawn in a frame before
    std::vector<Put> puts;
    std::string want;
  };
  TerminalTraits repeating;
  repeating.repeat = true;
  TerminalTraits lineSet = Speaking("CP1251", kXtermLines);  // frames through the line-drawing set
  lineSet.repeat = true;
  const TerminalTraits inserting{TerminalCharset(), BottomRight::kInsert, "\x1b[4h", "\x1b[4l", false, true};
  const std::string line = "\xe2\x95\x90";  // ═ in UTF-8
  auto lines = [](int n) { return std::string(static_cast<size_t>(n), '\xCD'); };
  auto times = [](const std::string& s, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += s;
    return all;
  };
  const Case cases[] = {
      {"a frame line", repeating, {}, {{lines(20), 5, 1, 0x07}}, "\x1b[5H" + line + "\x1b[19b"},
      {"no REP in terminfo", {}, {}, {{lines(20), 5, 1, 0x07}}, "\x1b[5H" + times(line, 20)},
      {"two glyphs: shorter as they are", repeating, {}, {{lines(2), 5, 1, 0x07}}, "\x1b[5H" + line + line},
      {"three glyphs", repeating, {}, {{lines(3), 5, 1, 0x07}}, "\x1b[5H" + line + "\x1b[2b"},
      {"letters from six on",
       repeating,
       {},
       {{"xxxxx", 5, 1, 0x07}, {"yyyyyy", 6, 1, 0x07}},
       "\x1b[5Hxxxxx\x1b[6Hy\x1b[5b"},
      {"a colour change splits the run",
       repeating,
       {},
       {{lines(5), 5, 1, 0x07}, {lines(5), 5, 6, 0x0E}},
       "\x1b[5H" + line + "\x1b[4b\x1b[93m" + line + "\x1b[4b"},
      {"a run to the row's end, then a move that does not trust the column",
       repeating,
       {},
       {{lines(10), 5, 71, 0x07}, {"z", 6, 1, 0x07}},
       "\x1b[5;71H" + line + "\x1b[9b\x1b[6Hz"},
      {"cells already shown end the run",
       repeating,
       {{lines(4), 5, 7, 0x07}},
       {{lines(10), 5, 1, 0x07}},
       "\x1b[5H" + line + "\x1b[5b"},
      {"the run grows",
       repeating,
       {{lines(20), 5, 1, 0x07}},
       {{lines(6), 5, 21, 0x07}},
       "\x1b[5;21H" + line + "\x1b[5b"},
      {"never through the line-drawing set",
       lineSet,
       {},
       {{lines(20), 5, 1, 0x07}, {"aaaaaaaaaa", 6, 1, 0x07}},
       "\x1b[5H\x1b(0" + std::string(20, 'q') + "\x1b[6H\x1b(Ba\x1b[9b"},
      {"a run on the last row stops short of an inserted bottom-right cell",
       inserting,
       {},
       {{lines(10), 25, 71, 0x07}},
       "\x1b[25;71H" + line + "\x1b[8b\x1b[79G" + line + "\x1b[79G\x1b[4h" + line + "\x1b[4l"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    ScreenKit kit(console, console, console);
    kit.CursorOff();
    Presenter presenter(ColourMode::k16, false, false, c.traits);
    for (const Put& p : c.earlier) kit.PutText(p.text, p.row, p.col, p.attr);
    presenter.Frame(kit);
    for (const Put& p : c.puts) kit.PutText(p.text, p.row, p.col, p.attr);
    EXPECT_EQ(presenter.Frame(kit), c.want) << c.what;
  }
  // A letter with a mark joined to it goes whole each time: REP would repeat the mark alone.
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  Presenter presenter(ColourMode::k16, false, false, repeating);
  presenter.Frame(kit);
  kit.PutDrawn(Spell(U"q\u0303q\u0303q\u0303q\u0303q\u0303q\u0303", TextCodec::Utf8()), 5, 1, 0x07);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[5H" + times("q\xcc\x83", 6));
}

// Where the terminal erases with the current colours, a run of blanks goes as an erase when that
// is shorter, counting the move past it that the next cell then needs; a repeat where that is
// shorter still. Row 5 was all 'x' before.
TEST(Presenter, BlanksAreErasedWhereThatIsShorter) {
  struct Case {
    const char* what;
    bool repeat;
    int col, blanks;
    std::string want;
  };
  const Case cases[] = {
      {"five blanks inside the row: as they are", false, 10, 5, "\x1b[5;10H     "},
      {"five blanks to the row's end: erased, nothing after them", false, 76, 5, "\x1b[5;76H\x1b[5X"},
      {"twenty blanks inside the row: erased", false, 10, 20, "\x1b[5;10H\x1b[20X"},
      {"twenty blanks where the terminal repeats: repeated", true, 10, 20, "\x1b[5;10H \x1b[19b"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    ScreenKit kit(console, console, console);
    kit.CursorOff();
    TerminalTraits traits;
    traits.repeat = c.repeat;
    Presenter presenter(ColourMode::k16, false, true, traits);
    kit.PutText(std::string(kScreenCols, 'x'), 5, 1, 0x07);
    presenter.Frame(kit);
    kit.PutText(std::string(static_cast<size_t>(c.blanks), ' '), 5, c.col, 0x07);
    EXPECT_EQ(presenter.Frame(kit), c.want) << c.what;
    EXPECT_EQ(presenter.Frame(kit), "") << c.what << ": the erased cells are known as shown";
  }
}

// A double-width character goes once for both its cells; writing over its right half breaks it,
// and the left half becomes a blank.
TEST(Presenter, ADoubleWidthCharacterGoesOnceForBothCells) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  Presenter presenter(ColourMode::k16, false);
  presenter.Frame(kit);
  kit.PutDrawn(Spell(U"日本", TextCodec::Utf8()), 5, 5, 0x07);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[5;5H日本");
  EXPECT_EQ(presenter.Frame(kit), "");
  kit.PutText("x", 5, 6, 0x07);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[5G x");
}

// An emoji sequence and a variation selector: terminals disagree on their cells (tmux counts the
// ZWJ family as 2, the terminal outside it 6; kitty gives the heart with U+FE0F 2). No joiner or
// selector is sent, each person goes by itself, and after each glyph of uncertain width the
// cursor is put back by column, so what follows stands where it belongs whatever was drawn.
TEST(Presenter, GlyphsOfUncertainWidthPutTheCursorBack) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  Presenter presenter(ColourMode::k16, false);
  presenter.Frame(kit);
  kit.PutDrawn(Spell(U"\U0001F468\u200D\U0001F469|\u2764\uFE0F|", TextCodec::Utf8()), 5, 5, 0x07);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[5;5H👨\x1b[7G👩\x1b[9G|❤\x1b[11G|");
  // Only the heart changes: the cell after it, which it may have run into, is drawn again.
  kit.PutDrawn(Spell(U"\u263A\uFE0F", TextCodec::Utf8()), 5, 10, 0x07);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[10G☺\x1b[11G|");
  // Only the cell after it changes: drawn by its column.
  kit.PutText("!", 5, 11, 0x07);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[11G!");
  EXPECT_EQ(presenter.Frame(kit), "");
  // A hand with its skin tone joined (as kitty draws it), where only it changes: a terminal that
  // draws the two one by one runs two cells further, so both are drawn again.
  kit.PutText("abcd", 6, 5, 0x07);
  presenter.Frame(kit);
  TextCodec joining = TextCodec::Utf8();
  joining.SetModifiersJoin(true);
  kit.PutDrawn(Spell(U"\U0001F44D\U0001F3FD", joining), 6, 3, 0x07);
  EXPECT_EQ(Printable(presenter.Frame(kit)), Printable("\x1b[3G👍🏽\x1b[5Gab"));
  // Moving forward past a glyph beyond code page 866 goes by a cursor move, never by writing it
  // again (where it may stand otherwise than we think).
  kit.PutDrawn(Spell(U"xéy", TextCodec::Utf8()), 7, 3, 0x07);
  presenter.Frame(kit);
  kit.PutText("XzY", 7, 3, 0x07);
  kit.PutDrawn(Spell(U"é", TextCodec::Utf8()), 7, 4, 0x07);
  EXPECT_EQ(Printable(presenter.Frame(kit)), Printable("\x1b[3GX\x1b[CY"));
}

// Each class of character in a name, drawn on a row whose separator stands at column 21: the
// bytes sent and the cells the name takes. What the terminal gives no cell, or what draws
// nothing, goes as the stand-in; after a glyph beyond ASCII and code page 866 the next settled
// one (the rest of the name, the separator) is placed by its column, so no character a terminal
// counts otherwise can move it; a flag and a skin tone go as one cluster, the cursor put back
// after it and the cells it may have run into drawn again.
TEST(Presenter, EachClassOfCharacterInANameAndWhatFollowsIt) {
  struct Case {
    const char* what;
    std::u32string name;
    std::string bytes;  // from the name's first cell on
    int cells;
    bool joining = false;  // a terminal that joins a pictograph and its skin tone (kitty)
  };
  const std::string si = "\xef\xbf\xbd", bar = "\xe2\x94\x82";
  const Case cases[] = {
      {"ASCII: what follows goes by a relative move", U"ab.txt", "ab.txt\x1b[12C" + bar, 6},
      {"code page 866's letters are settled too", U"отчёт", "отчёт\x1b[13C" + bar, 5},
      {"a letter beyond them: the separator by its column", U"café", "café\x1b[21G" + bar, 4},
      {"a mark: the same", U"q\u0303", "q\u0303\x1b[21G" + bar, 1},
      {"U+2028", U"a\u2028b", "a" + si + "\x1b[5Gb\x1b[15C" + bar, 3},
      {"U+2029", U"\u2029", si + "\x1b[21G" + bar, 1},
      {"unassigned", U"\u0378", si + "\x1b[21G" + bar, 1},
      {"noncharacters", U"\uFFFE\U0010FFFF", si + si + "\x1b[21G" + bar, 2},
      {"private use", U"\uE000", si + "\x1b[21G" + bar, 1},
      {"ZWSP, LRM, RLM", U"\u200B\u200E\u200F", si + si + si + "\x1b[21G" + bar, 3},
      {"a lone variation selector", U"\uFE0Fx", si + "\x1b[4Gx\x1b[16C" + bar, 2},
      {"a no-break space", U"a\u00A0b", "a" + si + "\x1b[5Gb\x1b[15C" + bar, 3},
      {"CJK, two cells", U"日本", "日本\x1b[21G" + bar, 4},
      {"a flag", U"\U0001F1F7\U0001F1FA!", "🇷🇺\x1b[5G!\x1b[15C" + bar, 3},
      {"a skin tone joined: the cursor put back after it", U"\U0001F44D\U0001F3FD!?",
       "👍🏽\x1b[5G!?\x1b[14C" + bar, 4, true},
      {"a skin tone apart: each by itself", U"\U0001F44D\U0001F3FD!", "👍\x1b[5G🏽\x1b[7G!\x1b[13C" + bar,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsole console;
    ScreenKit kit(console, console, console);
    kit.CursorOff();
    Presenter presenter(ColourMode::k16, false);
    presenter.Frame(kit);
    TextCodec codec = TextCodec::Utf8();
    codec.SetModifiersJoin(c.joining);
    const DrawnText drawn = Spell(c.name, codec);
    EXPECT_EQ(CellsOf(drawn), c.cells);
    kit.PutDrawn(drawn, 5, 3, 0x07);
    kit.PutText("\xB3", 5, 21, 0x07);
    EXPECT_EQ(Printable(presenter.Frame(kit)), Printable("\x1b[5;3H" + c.bytes));
    EXPECT_EQ(presenter.Frame(kit), "");
  }
}

// The same screen in each charset, read back as the terminal reads it: UTF-8 and KOI8-R show it
// as it is; CP1251 has the letters but no frames, so lines come through the line-drawing set
// (single); ASCII draws lines the same way and '?' for each letter.
TEST(Presenter, FramesAndRussianInEachCharset) {
  struct Case {
    const char* codeset;
    std::vector<std::string> rows;  // rows 1-3, then row 25
  };
  const std::string status(60, ' ');
  const Case cases[] = {
      {"UTF-8",
       {"╒═ Список файлов ═╕ ╔═╦═╗ ┌─┬─┐", "│ Ёлки, ёжик: 5 Кб │ ║ ║ ║ │ │ │",
        "╘══════════════════╛ ╚═╩═╝ └─┴─┘", status + "Мин. время =00:00:00"}},
      {"KOI8-R",
       {"╒═ Список файлов ═╕ ╔═╦═╗ ┌─┬─┐", "│ Ёлки, ёжик: 5 Кб │ ║ ║ ║ │ │ │",
        "╘══════════════════╛ ╚═╩═╝ └─┴─┘", status + "Мин. время =00:00:00"}},
      {"CP1251",
       {"┌─ Список файлов ─┐ ┌─┬─┐ ┌─┬─┐", "│ Ёлки, ёжик: 5 Кб │ │ │ │ │ │ │",
        "└──────────────────┘ └─┴─┘ └─┴─┘", status + "Мин. время =00:00:00"}},
      {"ANSI_X3.4-1968",
       {"┌─ ?????? ?????? ─┐ ┌─┬─┐ ┌─┬─┐", "│ ????, ????: 5 ?? │ │ │ │ │ │ │",
        "└──────────────────┘ └─┴─┘ └─┴─┘", status + "???. ????? =00:00:00"}},
      // Multibyte: the letters in the charset, the lines through the line-drawing set.
      {"GB18030",
       {"┌─ Список файлов ─┐ ┌─┬─┐ ┌─┬─┐", "│ Ёлки, ёжик: 5 Кб │ │ │ │ │ │ │",
        "└──────────────────┘ └─┴─┘ └─┴─┘", status + "Мин. время =00:00:00"}},
      {"EUC-JP",
       {"┌─ Список файлов ─┐ ┌─┬─┐ ┌─┬─┐", "│ Ёлки, ёжик: 5 Кб │ │ │ │ │ │ │",
        "└──────────────────┘ └─┴─┘ └─┴─┘", status + "Мин. время =00:00:00"}},
  };
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  DrawFramesAndRussian(kit);
  for (const Case& c : cases) {
    Presenter presenter(ColourMode::k16, false, false, Speaking(c.codeset, kXtermLines));
    const std::vector<std::string> rows = ShownBy(c.codeset, presenter.Frame(kit));
    EXPECT_EQ(rows[0], c.rows[0]) << c.codeset;
    EXPECT_EQ(rows[1], c.rows[1]) << c.codeset;
    EXPECT_EQ(rows[2], c.rows[2]) << c.codeset;
    EXPECT_EQ(rows[24], c.rows[3]) << c.codeset;
    EXPECT_EQ(rows[3], "") << c.codeset;
  }
}

// Without a line-drawing set, lines are ncurses' ASCII ones.
TEST(Presenter, AsciiLinesWhereTheTerminalHasNoLineDrawingSet) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  DrawFramesAndRussian(kit);
  Presenter presenter(ColourMode::k16, false, false, Speaking("ANSI_X3.4-1968", {}));
  const std::vector<std::string> rows = ShownBy("ANSI_X3.4-1968", presenter.Frame(kit));
  EXPECT_EQ(rows[0], "+- ?????? ?????? -+ +-+-+ +-+-+");
  EXPECT_EQ(rows[2], "+------------------+ +-+-+ +-+-+");
}

// Where auto margins cannot be switched off, the last cell is written one column early and the
// cell before it inserted in front; the terminal is never asked to write at the last column.
TEST(Presenter, BottomRightCellWithoutScrolling) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  DrawFramesAndRussian(kit);
  TerminalTraits insert{TerminalCharset(), BottomRight::kInsert, "\x1b[4h", "\x1b[4l", false};
  Presenter presenter(ColourMode::k16, false, false, insert);
  const std::string out = presenter.Frame(kit);
  EXPECT_EQ(out.find("\x1b[25;80H"), std::string::npos);
  EXPECT_NE(out.find("\x1b[79G0\x1b[79G\x1b[4h0\x1b[4l"), std::string::npos);
  const std::vector<std::string> rows = ShownBy("UTF-8", out);
  EXPECT_EQ(rows[24], std::string(60, ' ') + "Мин. время =00:00:00");
  EXPECT_EQ(rows[0], "╒═ Список файлов ═╕ ╔═╦═╗ ┌─┬─┐");  // nothing scrolled
  // A change of the last cell alone goes the same way.
  kit.PutText("9", 25, 80, 0x5B);
  EXPECT_EQ(presenter.Frame(kit), "\x1b[25;79H9\x1b[79G\x1b[4h0\x1b[4l");
  EXPECT_EQ(presenter.Frame(kit), "");  // and once drawn, it stays
  // A double-width character cannot be put there that way: both its cells stay blank.
  kit.PutDrawn(Spell(U"日", TextCodec::Utf8()), 25, 79, 0x5B);
  const std::vector<std::string> blanked = ShownBy("UTF-8", out + presenter.Frame(kit));
  EXPECT_EQ(blanked[24], std::string(60, ' ') + "Мин. время =00:00:");
  EXPECT_EQ(blanked[0], "╒═ Список файлов ═╕ ╔═╦═╗ ┌─┬─┐");
  kit.PutText("09", 25, 79, 0x5B);
  // In a terminal larger than the screen the cell is not the last one: written straight, so
  // nothing is pushed past column 80.
  Presenter wide(ColourMode::k16, false, false, insert);
  wide.SetCornerIsLast(false);
  const std::string straight = wide.Frame(kit);
  EXPECT_EQ(straight.find("\x1b[4h"), std::string::npos);
  EXPECT_EQ(ShownBy("UTF-8", straight)[24], std::string(60, ' ') + "Мин. время =00:00:09");
  // ich1 alone inserts one blank cell before the write.
  insert.insertOn = "\x1b[@";
  insert.insertOff.clear();
  Presenter ich1(ColourMode::k16, false, false, insert);
  EXPECT_NE(ich1.Frame(kit).find("9\x1b[79G\x1b[@0"), std::string::npos);
  // Where neither way exists, the cell is left alone.
  insert.bottomRight = BottomRight::kSkip;
  Presenter skip(ColourMode::k16, false, false, insert);
  const std::string skipped = skip.Frame(kit);
  EXPECT_EQ(ShownBy("UTF-8", skipped)[24], std::string(60, ' ') + "Мин. время =00:00:0");
  // The terminal grows: the cell is no longer its last one, and is drawn.
  skip.SetCornerIsLast(false);
  EXPECT_EQ(ShownBy("UTF-8", skip.Frame(kit))[24], std::string(60, ' ') + "Мин. время =00:00:09");
}

// The line editor's cursor takes the colour of the text under it, so it shows on any field;
// only where the terminal takes OSC 12, and only when the colour changes.
TEST(Presenter, CursorTakesTheColourOfTheTextUnderIt) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  kit.CursorOff();
  TerminalTraits traits;
  traits.cursorColour = true;
  Presenter presenter(ColourMode::kTrueColour, true, false, traits);
  Presenter plain(ColourMode::kTrueColour, true);
  presenter.Frame(kit);
  plain.Frame(kit);
  kit.PutText("field", 14, 20, 0x30);  // black on cyan
  kit.GotoRowCol(14, 22);
  kit.SetCursorShape(CursorShape::kInsert);
  EXPECT_NE(presenter.Frame(kit).find("\x1b]12;#000000\x07"), std::string::npos);
  EXPECT_EQ(plain.Frame(kit).find("\x1b]12"), std::string::npos);
  kit.GotoRowCol(14, 23);
  EXPECT_EQ(presenter.Frame(kit).find("\x1b]12"), std::string::npos);  // the same colour
  kit.PutText("f", 14, 23, 0x3E);                                      // yellow on cyan
  EXPECT_NE(presenter.Frame(kit).find("\x1b]12;#ffff55\x07"), std::string::npos);
  presenter.Invalidate();  // a child program may have changed both
  const std::string again = presenter.Frame(kit);
  EXPECT_NE(again.find("\x1b]12;#ffff55\x07"), std::string::npos);
  EXPECT_NE(again.find("\x1b[3 q\x1b[?25h"), std::string::npos);
}

}  // namespace
}  // namespace zelkor
