// ScreenKit: the 80x25 text screen model with stacked windows, the keyboard and the clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/spelling.h"
#include "screen/key_queue.h"
#include "screen/mark_table.h"
#include "screen/mouse.h"
#include "screen/palette.h"
#include "screen/seams.h"

namespace zelkor {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// The right half of a double-width character, in the cell after it.
inline constexpr char32_t kWideRight = 0x110000;

// One screen cell: a Unicode character with the marks joined to it (their list's number in the
// kit's MarkTable), and a PC text attribute. A double-width character (wide) is followed by a
// kWideRight cell; where either half has been written over since, the other half shows as a blank.
struct Cell {
  char32_t ch = ' ';
  uint8_t attr = 0x07;
  bool wide = false;
  MarksId marks = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cursor shapes by the scan lines a CGA-style cursor covers.
enum class CursorShape { kHidden, kUnderline /* 6-7 */, kInsert /* 5-7 */, kBlock /* 0-7 */ };

// A window variable: 0 is an empty variable, anything else names a window of the kit.
using Window = int;

// Ends the program at once with an exit code (Ctrl+Break gives 255). Thrown through the
// program; main catches it, restores the terminal and exits with the code.
struct ProgramExit {
  int code;
  std::string message;  // for standard error after the terminal is restored; may be empty
};

// A window's shape and colours, filled with designated initialisers at the call.
struct WindowSpec {
  int left = 1, top = 1, right = 80, bottom = 25;  // 1-based screen columns and rows of the outer corners
  bool framed = true;                              // a single-line frame on the outer cells
  bool clearOnOpen = true;                         // the inside is cleared when it opens
  uint8_t windowAttr = 0x07, frameAttr = 0x07, headerAttr = 0x07;
  std::string header;  // CP866, centred in the top frame line; may be empty
};

class ScreenKit {
 public:
  ScreenKit(Display& display, KeySource& keys, Clock& clock);

  // Once, first: the attribute under the cursor becomes the text attribute.
  void StartScreenKit();

  // Windows. Defines w (closing what it named before); the window shows once opened. The cells
  // beneath a window are always kept and come back when it closes.
  void NewWindow(Window& w, const WindowSpec& shape);
  void OpenWindow(Window& w);
  bool WindowIsOpen(Window w) const;
  // Where screen cell (row, col) lies relative to w's inner top-left cell, as PutTextInWindow
  // counts when w is current; false when w is not open or the cell is outside its inner area.
  bool WindowCell(Window w, int row, int col, int& windowRow, int& windowCol) const;
  void FocusWindow(Window& w);
  void CloseWindow(Window& w);

  // Writes CP866 text from (row, col) on, running past column 80 into the next row and
  // stopping at the screen's end. The cursor does not move.
  void PutText(std::string_view text, int row, int col, uint8_t attr);
  // PutText relative to the current window's inner top-left cell (1, 1); not clipped.
  void PutTextInWindow(std::string_view text, int row, int col, uint8_t attr);
  // Drawn text (names, paths, typed text) from (row, col) on, as PutText places it; a
  // double-width character that the row cannot hold whole is left out with what follows.
  void PutDrawn(const DrawnText& text, int row, int col, uint8_t attr);
  void PutDrawnInWindow(const DrawnText& text, int row, int col, uint8_t attr);
  // The charset names and typed text are in, and the cells a character takes.
  void SetTextCodec(const TextCodec& codec) { codec_ = codec; }
  const TextCodec& Codec() const { return codec_; }
  // Bytes in the locale's charset (a name, a path) laid out for drawing.
  DrawnText Spell(std::string_view bytes) const { return SpellBytes(bytes, codec_); }
  // Blanks the current window's inner area (the whole screen with no window) in the text
  // attribute and puts the cursor at its top-left.
  void ClearWindowArea();
  void SetForeground(int colour) { textAttr_ = static_cast<uint8_t>((textAttr_ & 0xF0) | (colour & 0x0F)); }
  void SetBackground(int colour) {
    textAttr_ = static_cast<uint8_t>((textAttr_ & 0x8F) | ((colour & 7) << 4));
  }
  uint8_t TextAttr() const { return textAttr_; }
  // Text mode 3: screen blank in 07h, standard palette, whole screen as the area.
  void ResetTextScreen();

  // Standard output at the cursor in the text attribute, scrolling in the current window.
  void WriteStandardOutput(std::string_view text);

  // The cursor: position is absolute, 1-based.
  void CursorOn() { cursorShape_ = CursorShape::kUnderline; }
  void CursorOff() { cursorShape_ = CursorShape::kHidden; }
  void SetCursorShape(CursorShape shape) { cursorShape_ = shape; }
  CursorShape GetCursorShape() const { return cursorShape_; }
  void GotoRowCol(int row, int col) { cursorRow_ = row, cursorCol_ = col; }
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }

  // Keyboard. KeyWaiting waits at most until the clock's next second for a key. A mouse event
  // that comes before any key ends the wait (KeyWaiting is then false) and is held for
  // TakeMouse; keys typed after it are not looked at until it has been taken. When it is about
  // to wait, the screen sent, wake (when given) names a descriptor whose becoming readable ends
  // the wait too (the listed directory's watch), or -1.
  bool KeyWaiting(const std::function<int()>& wake = {});
  // The next key's character, or 0 and on the next call its scan code. Ctrl+Break writes "^C"
  // and ends the program with 255, unless BreakAsKey is on (then it reads as 0, 0). Mouse events
  // that come while it waits are passed over.
  uint8_t GetKey();
  // One key press consumed whole: the character, or the scan code of a key without one. A click
  // (a button pressed anywhere) counts as a key and reads as 0; other mouse events are passed
  // over.
  uint8_t WaitKey();
  // WaitKey that tells a click apart: true for a click (the event in click), false for a key.
  bool WaitKeyOrClick(uint8_t& key, MouseEvent& click);

  // Mouse. TakeMouse takes the held mouse event, if one came before any key; it does not wait.
  bool TakeMouse(MouseEvent& event);
  // Waits for the next input: false when a key waits in the buffer (read it with GetKey), true
  // when a mouse event came first (taken, in event).
  bool WaitInput(MouseEvent& event);
  // Asks the terminal for mouse reports, or for none.
  void ReportMouse(bool on) { keys_.ReportMouse(on); }
  // Places a keystroke after those in the buffer and before the keys still waiting in the
  // terminal (typed keys enter the buffer one at a time, when it is found empty); lost when the
  // buffer is full.
  void StuffKey(uint16_t key);
  void SetBreakAsKey(bool on) { breakAsKey_ = on; }
  // While on, GetKey also returns the typed characters that no key stands for (kKeyTypedOnly);
  // the line editor turns it on.
  void SetTextInput(bool on) { textInput_ = on; }
  // The character typed with the key GetKey returned last (Unicode; 0 for a key placed by the
  // program or one without a character).
  char32_t TypedCharacter() const { return typed_; }
  // Drops every key typed so far, those still waiting in the source too, so that the next key
  // read is one pressed after this moment.
  void DiscardTypedKeys();
  bool InsertState() const { return insertState_; }
  void SetInsertState(bool on) { insertState_ = on; }
  KeyQueue& Queue() { return queue_; }

  // Clock.
  void WaitMs(int ms);
  int SecondsSinceMidnight() { return clock_.SecondsSinceMidnight(); }
  static void SplitSeconds(int t, int& h, int& m, int& s) { h = t / 3600, m = t / 60 % 60, s = t % 60; }

  // Sends the screen to the display.
  void Present() { display_.Show(*this); }

  const Cell& At(int row, int col) const { return cells_[(row - 1) * kScreenCols + (col - 1)]; }
  // The lists of marks the cells' numbers name. Their numbers change when the table has grown
  // past its room and lets go of the lists no cell holds any more (those of the screen and those
  // kept beneath windows); Renumbered then counts one more.
  const MarkTable& Marks() const { return marks_; }
  unsigned Renumbered() const { return renumbered_; }
  // What cells (row, col) .. (row, col + len - 1) show, as UTF-8, for tests and tools: a
  // double-width character once, a half without its other half as a blank.
  std::string TextAt(int row, int col, int len) const;
  // Whether the cell shows as a blank because it is one half of a double-width character whose
  // other half has been written over.
  bool IsBrokenHalf(int row, int col) const;
  Dac& dac() { return dac_; }
  const Dac& dac() const { return dac_; }

 private:
  struct Area {
    int top = 1, left = 1, bottom = kScreenRows, right = kScreenCols;
  };
  struct WindowRecord {
    int x1, y1, x2, y2;
    bool framed, clearOnOpen;
    uint8_t windowAttr, frameAttr, headerAttr;
    std::string header;
    bool open = false;
    std::vector<Cell> saved;
    int cursorRow = 1, cursorCol = 1;
    CursorShape shape = CursorShape::kUnderline;
    Area Inner() const;
  };

  Cell& CellAt(int row, int col) { return cells_[(row - 1) * kScreenCols + (col - 1)]; }
  // The number of a drawn character's marks, the table made room in first when it is full.
  MarksId MarksOf(const MarkList& marks);
  Area CurrentArea() const;
  void LeaveCurrent();
  void BecomeCurrent(Window w);
  void ScrollArea(const Area& a);

  Display& display_;
  KeySource& keys_;
  Clock& clock_;
  std::array<Cell, kScreenRows * kScreenCols> cells_{};
  MarkTable marks_;
  // The lists the table may hold before it lets go of those no cell holds: twice those it kept
  // last time, a thousand at least, so that the cells are walked seldom.
  static constexpr size_t kMarksRoom = 1024;
  size_t marksRoom_ = kMarksRoom;
  unsigned renumbered_ = 0;
  Dac dac_;
  TextCodec codec_;
  uint8_t textAttr_ = 0x07;
  int cursorRow_ = 1, cursorCol_ = 1;
  CursorShape cursorShape_ = CursorShape::kUnderline;
  std::map<Window, WindowRecord> windows_;
  Window nextWindow_ = 1;
  Window current_ = 0;
  // The windows that were current before the current one, oldest first (0 is the bare screen).
  std::vector<Window> focus_;
  int baseCursorRow_ = 1, baseCursorCol_ = 1;  // the bare screen's cursor while a window is current
  uint8_t baseAttr_ = 0x07;
  // Sends the screen, unless typed input waits in the source to be taken first.
  void PresentUnlessInputWaits();
  // Moves typed input from the source: keys into the buffer, or, with the buffer empty, the
  // mouse event that comes next into mouse_.
  void FetchInput(int timeoutMs, int wakeFd = -1);

  KeyQueue queue_;
  std::optional<MouseEvent> mouse_;
  std::optional<MouseEvent> lastPress_;  // the press a double click would follow
  int pendingScan_ = -1;
  bool breakAsKey_ = false;
  bool textInput_ = false;
  char32_t typed_ = 0;
  bool insertState_ = false;
};

}  // namespace zelkor
