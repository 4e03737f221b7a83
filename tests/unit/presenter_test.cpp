#include "terminal/presenter.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <random>

#include "screen/palette.h"
#include "test_support.h"

namespace zelkor {
namespace {

using test::FakeConsole;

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

TEST(Presenter, OneAttributeInEachColourMode) {
  Dac dac;
  dac.Set(1, 0, 0, 52);       // the program's blue
  const uint8_t attr = 0x1E;  // yellow on blue
  EXPECT_EQ(Presenter(ColourMode::kTrueColour, false).ColourParameters(attr, dac),
            "38;2;255;255;85;48;2;0;0;210");
  EXPECT_EQ(Presenter(ColourMode::k256, false).ColourParameters(attr, dac), "38;5;227;48;5;20");
  EXPECT_EQ(Presenter(ColourMode::k16, false).ColourParameters(attr, dac), "93;44");
  EXPECT_EQ(Presenter(ColourMode::k8, false).ColourParameters(attr, dac), "1;33;44");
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
  kit.CursorOff();
  EXPECT_EQ(presenter.Frame(kit), "\x1b[?25l");
}

// A terminal emulator fed the presenter's bytes: what it shows, cell by cell.
class Emulator {
 public:
  Emulator() : vt_(vterm_new(kScreenRows, kScreenCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    Feed("\x1b[?7l");  // as the terminal session sets it: no wrap at the right edge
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
    char text[64];
    const uint32_t ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];  // an erased cell is a blank
    std::snprintf(text, sizeof text, "U+%04X %02x%02x%02x/%02x%02x%02x%s", ch, cell.fg.rgb.red,
                  cell.fg.rgb.green, cell.fg.rgb.blue, cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue,
                  cell.attrs.bold ? " bold" : "");
    return text;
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
// next to, apart from and over what was there; the cursor shown, moved and hidden. Each frame's
// bytes, decoded, must show what a full repaint of the same screen shows.
TEST(Presenter, SendingOnlyWhatChangedShowsWhatAFullRepaintShows) {
  for (ColourMode mode : {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16, ColourMode::k8}) {
    for (bool erase : {false, true}) {
      FakeConsole console;
      ScreenKit kit(console, console, console);
      kit.dac().Set(1, 0, 0, 52);  // a register the program changes
      kit.CursorOff();
      Presenter presenter(mode, true, erase);
      Emulator terminal;
      std::mt19937 random(14);
      auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
      static const uint8_t kAttrs[] = {0x1F, 0x1E, 0x17, 0x70, 0x7E, 0x4F,
                                       0x1F, 0x9F, 0x07, 0x0F, 0x08, 0x30};
      for (int frame = 0; frame < 60; ++frame) {
        for (int edit = pick(12); edit >= 0; --edit) {
          std::string text(static_cast<size_t>(1 + pick(frame == 0 ? 80 : 12)), ' ');
          for (char& c : text) c = "        ab\xB3\xCD\xA0\xE0\x01"[pick(15)];
          kit.PutText(text, 1 + pick(kScreenRows), 1 + pick(kScreenCols), kAttrs[pick(12)]);
        }
        if (pick(3) == 0) {
          kit.GotoRowCol(1 + pick(kScreenRows), 1 + pick(kScreenCols));
          if (pick(2) == 0)
            kit.CursorOn();
          else
            kit.CursorOff();
        }
        terminal.Feed(presenter.Frame(kit));

        Presenter full(mode, true, false);
        Emulator repainted;
        repainted.Feed(full.Frame(kit));
        for (int row = 1; row <= kScreenRows; ++row)
          for (int col = 1; col <= kScreenCols; ++col)
            ASSERT_EQ(terminal.Seen(row, col), repainted.Seen(row, col))
                << "mode " << static_cast<int>(mode) << (erase ? ", erasing" : "") << ", frame " << frame
                << ", cell " << row << ";" << col;
        if (kit.GetCursorShape() != CursorShape::kHidden) {
          ASSERT_EQ(terminal.Cursor(), repainted.Cursor())
              << "mode " << static_cast<int>(mode) << ", frame " << frame;
        }
      }
    }
  }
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

}  // namespace
}  // namespace zelkor
