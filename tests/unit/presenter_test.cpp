#include "terminal/presenter.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(presenter.Frame(kit), "\x1b[14;21H");
  kit.CursorOff();
  EXPECT_EQ(presenter.Frame(kit), "\x1b[?25l");
}

}  // namespace
}  // namespace zelkor
