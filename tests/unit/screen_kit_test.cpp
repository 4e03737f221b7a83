#include "screen/screen_kit.h"

#include <gtest/gtest.h>

#include "program/list_popup.h"
#include "screen/keystrokes.h"
#include "screen/palette.h"
#include "test_support.h"

namespace zelkor {
namespace {

using test::FakeConsole;
using test::ScriptInput;

struct Kit : ::testing::Test {
  FakeConsole console;
  ScreenKit kit{console, console, console};
  std::string Row(int row, int col, int len) { return kit.TextAt(row, col, len); }
};

TEST_F(Kit, FramedWindowWithCentredHeader) {
  Window w = 0;
  kit.NewWindow(w, {.left = 1,
                    .top = 6,
                    .right = 40,
                    .bottom = 24,
                    .windowAttr = 0x1E,
                    .frameAttr = 0x1F,
                    .headerAttr = 0x2F,
                    .header = Utf8ToCp866("Список файлов")});
  kit.OpenWindow(w);
  EXPECT_EQ(Row(6, 1, 40), "╒════════════Список файлов═════════════╕");
  EXPECT_EQ(Row(24, 1, 40), "╘══════════════════════════════════════╛");
  EXPECT_EQ(Row(7, 1, 1), "│");
  EXPECT_EQ(kit.At(6, 14).attr, 0x2F);
  EXPECT_EQ(kit.At(6, 13).attr, 0x1F);
  EXPECT_EQ(kit.At(7, 2).attr, 0x1E);
  EXPECT_EQ(kit.TextAttr(), 0x1E);
  EXPECT_EQ(kit.CursorRow(), 7);
  EXPECT_EQ(kit.CursorCol(), 2);
  kit.PutTextInWindow("ab", 1, 1, 0x1F);
  EXPECT_EQ(kit.TextAt(7, 2, 2), "ab");
}

TEST_F(Kit, WindowsClosedInAnyOrderRestoreWhatWasBeneath) {
  kit.PutText(std::string(80 * 25, 'x'), 1, 1, 0x07);
  for (int i = 0; i < 80 * 25; i += 7) kit.PutText("y", 1 + i / 80, 1 + i % 80, static_cast<uint8_t>(i));
  const std::vector<Cell> before = [&] {
    std::vector<Cell> cells;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) cells.push_back(kit.At(r, c));
    return cells;
  }();
  Window a = 0, b = 0, c = 0;
  kit.NewWindow(a, {.left = 5,
                    .top = 5,
                    .right = 50,
                    .bottom = 15,
                    .windowAttr = 0x1E,
                    .frameAttr = 0x1F,
                    .headerAttr = 0x2F,
                    .header = "A"});
  kit.OpenWindow(a);
  kit.NewWindow(b, {.left = 10,
                    .top = 8,
                    .right = 60,
                    .bottom = 20,
                    .windowAttr = 0x2B,
                    .frameAttr = 0x2B,
                    .headerAttr = 0x1E,
                    .header = "B"});
  kit.OpenWindow(b);
  kit.NewWindow(c, {.left = 1,
                    .top = 1,
                    .right = 80,
                    .bottom = 25,
                    .framed = false,
                    .windowAttr = 0x70,
                    .frameAttr = 0x70,
                    .headerAttr = 0x70});
  kit.OpenWindow(c);
  kit.CloseWindow(c);
  EXPECT_EQ(kit.TextAttr(), 0x2B);  // B is current again
  kit.CloseWindow(b);
  EXPECT_EQ(kit.TextAttr(), 0x1E);
  kit.CloseWindow(a);
  EXPECT_EQ(c, 0);
  kit.CloseWindow(c);  // an emptied variable: nothing happens
  size_t i = 0;
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(kit.At(r, col), before[i++]) << r << "," << col;
}

// 'q' with a pair of combining marks (0300h-036Fh) for n; different n, mostly different lists.
DrawnText Marked(int n) {
  const auto mark = [](int k) { return static_cast<char32_t>(0x300 + k % 112); };
  return Spell(std::u32string{U'q', mark(n), mark(n / 112)}, TextCodec::Utf8());
}

// Cells hold their marks by number; past the table's room it lets go of the lists no cell holds
// and numbers the rest anew. The screen, and what a window keeps beneath it, show their marks all
// the same, and the table holds no more than its room.
TEST_F(Kit, MarksOutliveTheTableLettingGoOfListsNoCellHolds) {
  for (int col = 1; col <= 40; ++col) kit.PutDrawn(Marked(col), 10, col, 0x07);
  kit.PutText(std::string(40, 'q'), 10, 1, 0x07);  // lists no cell holds, before those held
  for (int col = 1; col <= 40; ++col) kit.PutDrawn(Marked(50 + col), 10, col, 0x07);
  const std::string beneath = Row(10, 1, 40);
  Window w = 0;
  kit.NewWindow(w, {.left = 1, .top = 8, .right = 50, .bottom = 12});
  kit.OpenWindow(w);
  for (int col = 1; col <= 40; ++col) kit.PutDrawn(Marked(100 + col), 2, col, 0x07);
  const std::string kept = Row(2, 1, 40);
  for (int n = 200; n < 5200; ++n) kit.PutDrawn(Marked(n), 3, 1, 0x07);
  EXPECT_GE(kit.Renumbered(), 2u);
  EXPECT_LE(kit.Marks().Size(), 1024u);
  EXPECT_EQ(Row(2, 1, 40), kept);
  EXPECT_EQ(Row(3, 1, 1), DrawnUtf8(Marked(5199)));
  kit.PutDrawn(Marked(101), 4, 1, 0x07);  // a list still held keeps its number
  EXPECT_EQ(kit.At(4, 1).marks, kit.At(2, 1).marks);
  kit.CloseWindow(w);
  EXPECT_EQ(Row(10, 1, 40), beneath);
}

TEST_F(Kit, PutTextRunsOnIntoTheNextRowAndStopsAtTheScreenEnd) {
  kit.PutText("abcdef", 3, 78, 0x1F);
  EXPECT_EQ(kit.TextAt(3, 78, 3), "abc");
  EXPECT_EQ(kit.TextAt(4, 1, 3), "def");
  kit.PutText("123456", 25, 78, 0x1F);
  EXPECT_EQ(kit.TextAt(25, 78, 3), "123");
  EXPECT_EQ(kit.TextAt(1, 1, 3), "   ");  // nothing wrapped round to the top
}

TEST_F(Kit, StandardOutputScrollsInTheCurrentWindow) {
  Window w = 0;
  kit.NewWindow(w, {.left = 1,
                    .top = 1,
                    .right = 10,
                    .bottom = 4,
                    .windowAttr = 0x07,
                    .frameAttr = 0x07,
                    .headerAttr = 0x07});
  kit.OpenWindow(w);
  kit.WriteStandardOutput("one\r\ntwo\r\nthree");
  EXPECT_EQ(kit.TextAt(2, 2, 5), "two  ");
  EXPECT_EQ(kit.TextAt(3, 2, 5), "three");
  EXPECT_EQ(kit.TextAt(1, 1, 1), "╒");  // the frame stays
}

TEST_F(Kit, KeyQueueOrderZeroCharacterAndOverflow) {
  console.Type({0x1E61});
  ASSERT_TRUE(kit.KeyWaiting());  // 'a' typed
  kit.StuffKey(kKeyRight);
  kit.StuffKey(Keystroke(0, KeyCodeOf(kKeyCtrlA)));
  EXPECT_EQ(kit.GetKey(), 'a');
  EXPECT_EQ(kit.GetKey(), 0);  // the Right arrow: 0 then its scan code
  EXPECT_EQ(kit.GetKey(), 0x4D);
  EXPECT_EQ(kit.GetKey(), 1);
  for (int i = 0; i < 16; ++i) kit.StuffKey(static_cast<uint16_t>('A' + i));
  EXPECT_EQ(kit.Queue().Size(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(kit.GetKey(), 'A' + i);
  EXPECT_FALSE(kit.KeyWaiting());  // the 16th was lost
  kit.StuffKey(kKeyF1);
  EXPECT_EQ(kit.WaitKey(), 0x3B);  // one press consumed whole
  EXPECT_FALSE(kit.KeyWaiting());
}

TEST_F(Kit, TypedKeysEnterOneAtATimeWhenTheBufferIsFoundEmptySoPlacedKeysComeFirst) {
  console.TypeAhead({'a', 'b', 'c'});  // a burst waiting in the terminal
  ASSERT_TRUE(kit.KeyWaiting());
  EXPECT_EQ(kit.Queue().Size(), 1);  // only the first came in
  EXPECT_EQ(kit.GetKey(), 'a');
  kit.StuffKey('X');  // placed while 'b' and 'c' still wait
  EXPECT_EQ(kit.GetKey(), 'X');
  EXPECT_EQ(kit.GetKey(), 'b');
  for (int i = 0; i < 16; ++i) kit.StuffKey(static_cast<uint16_t>('A' + i));  // the 16th is lost
  for (int i = 0; i < 15; ++i) EXPECT_EQ(kit.GetKey(), 'A' + i);
  EXPECT_EQ(kit.GetKey(), 'c');  // the typed key is not lost to the full buffer
  EXPECT_FALSE(kit.KeyWaiting());
}

TEST_F(Kit, CtrlBreakWritesCaretCAndExits255UnlessTakenAsKey) {
  kit.SetBreakAsKey(true);
  kit.StuffKey(kCtrlBreak);
  EXPECT_EQ(kit.GetKey(), 0);
  EXPECT_EQ(kit.GetKey(), 0);
  kit.SetBreakAsKey(false);
  kit.StuffKey(kCtrlBreak);
  try {
    kit.GetKey();
    FAIL() << "Ctrl+Break did not end the program";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_EQ(kit.TextAt(1, 1, 2), "^C");
}

TEST(Palette, ProgramColoursRouteThroughTheTextColourRegisters) {
  FakeConsole console;
  ScreenKit kit(console, console, console);
  const Dac standard;
  LoadPalette(kit);
  EXPECT_EQ(kit.dac().TextColour(1), (Rgb6{0, 0, 52}));
  EXPECT_EQ(kit.dac().TextColour(7), (Rgb6{52, 52, 40}));
  EXPECT_EQ(kit.dac().TextColour(4), (Rgb6{56, 4, 2}));
  EXPECT_EQ(kit.dac().TextColour(14), (Rgb6{63, 63, 21}));  // yellow: table entry 14 is not seen
  EXPECT_EQ(kit.dac().TextColour(15), (Rgb6{63, 63, 63}));
  EXPECT_EQ(kit.dac().TextColour(6), (Rgb6{42, 21, 0}));  // brown keeps its register 20
  EXPECT_EQ(kit.dac().TextColourRgb24(1), 0x0000D2u);     // 52 of 63 on the 8-bit scale
  kit.ResetTextScreen();
  for (int c = 0; c < 16; ++c) EXPECT_EQ(kit.dac().TextColour(c), standard.TextColour(c)) << c;
  EXPECT_EQ(standard.TextColour(7), (Rgb6{42, 42, 42}));
  EXPECT_EQ(standard.TextColour(8), (Rgb6{21, 21, 21}));
}

// The pop-up list of the node list and the queue: a window from row 4 to 23 whose first line is
// on screen row 5, 16 lines shown above two footer rows (21 and 22).
TEST(ListPopupRun, KeysAndTheMouseMoveTheBarAndTakeALine) {
  using test::Press;
  using test::Release;
  using B = MouseEvent::Button;
  const auto click = [](int row) { return std::vector<ScriptInput>{Press(row, 10), Release(row, 10)}; };
  const auto wheel = [](bool down) {
    return test::Mouse(down ? MouseEvent::Action::kWheelDown : MouseEvent::Action::kWheelUp, B::kNone, 10,
                       10);
  };
  struct Case {
    const char* what;
    int lines;
    std::vector<ScriptInput> input;
    int taken;
    std::vector<int> keyedAt = {};  // where Del was given to the list
  };
  std::vector<Case> cases = {
      {"Enter", 30, {kKeyEnter}, 0},
      {"Down twice", 30, {kKeyDown, kKeyDown, kKeyEnter}, 2},
      {"Up above the first", 30, {kKeyUp, kKeyEnter}, 0},
      {"End", 30, {kKeyEnd, kKeyEnter}, 29},
      {"End then Home", 30, {kKeyEnd, kKeyHome, kKeyEnter}, 0},
      {"PgDn: one page of 16", 30, {kKeyPgDn, kKeyEnter}, 16},
      {"PgDn PgDn PgUp", 30, {kKeyPgDn, kKeyPgDn, kKeyPgUp, kKeyEnter}, 13},
      {"Esc", 30, {kKeyEsc}, -1},
      {"Ctrl+Break, read as a key inside the address prompt", 30, {kCtrlBreak}, -1},
      {"Enter in an empty list does nothing", 0, {kKeyEnter, kKeyEsc}, -1},
      {"Del on the bar's line", 30, {kKeyDown, kKeyDel, kKeyEsc}, -1, {1}},
      {"Del in an empty list", 0, {kKeyDel, kKeyEsc}, -1, {-1}},
      {"the wheel: three lines", 30, {wheel(true), wheel(true), wheel(false), kKeyEnter}, 3},
  };
  std::vector<ScriptInput> dbl = click(8);  // a double click on the fourth line
  for (const ScriptInput& i : click(8)) dbl.push_back(i);
  cases.push_back({"a double click", 30, dbl, 3});
  std::vector<ScriptInput> once = click(9);
  once.push_back(kKeyEnter);
  cases.push_back({"a click moves the bar", 30, once, 4});
  std::vector<ScriptInput> onBar = click(5);
  onBar.push_back(kKeyEsc);
  cases.push_back({"one click on the bar's line takes nothing", 30, onBar, -1});
  std::vector<ScriptInput> footer = click(21);
  footer.push_back(kKeyEnter);
  cases.push_back({"a click on the footer is no line", 30, footer, 0});
  std::vector<ScriptInput> scrolled(20, ScriptInput{kKeyDown});  // shows lines 5 to 20
  for (const ScriptInput& i : click(5)) scrolled.push_back(i);
  for (const ScriptInput& i : click(5)) scrolled.push_back(i);
  cases.push_back({"a double click on the top line once scrolled", 30, scrolled, 5});
  std::vector<ScriptInput> past = click(7);
  past.push_back(kKeyEnter);
  cases.push_back({"a click under the last line", 2, past, 0});

  for (const Case& c : cases) {
    FakeConsole console;
    ScreenKit kit{console, console, console};
    kit.SetBreakAsKey(true);
    std::vector<int> keyedAt;
    const ListPopup list{.shape = {.left = 2, .top = 4, .right = 79, .bottom = 23, .header = "list"},
                         .footerRows = 2,
                         .count = [&c] { return c.lines; },
                         .line = [](int i, size_t) { return SpellCp866("line " + std::to_string(i)); },
                         .footer = [&kit](int row) { kit.PutTextInWindow("the footer", row, 1, 0x1E); },
                         .key =
                             [&keyedAt](uint16_t key, int index) {
                               if (key == kKeyDel) keyedAt.push_back(index);
                             }};
    console.script.assign(c.input.begin(), c.input.end());
    Window w = 0;
    EXPECT_EQ(RunListPopup(kit, w, list), c.taken) << c.what;
    EXPECT_EQ(keyedAt, c.keyedAt) << c.what;
    EXPECT_FALSE(kit.WindowIsOpen(w)) << c.what;
    EXPECT_TRUE(console.Showed("the footer")) << c.what;
  }
}

}  // namespace
}  // namespace zelkor
