// The presenter: mirrors the screen model to a terminal, sending only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screen/screen_kit.h"
#include "terminal/charset.h"

namespace zelkor {

// How the terminal takes colours.
enum class ColourMode { kTrueColour, k256, k16, k8 };

// How the bottom-right cell can be drawn without the terminal scrolling: straight (its auto
// margin is switched off), by writing it one column early and inserting the cell before it
// (terminfo smir/rmir, or ich1), or not at all.
enum class BottomRight { kDirect, kInsert, kSkip };

// What the presenter needs to know of the terminal besides its colours.
struct TerminalTraits {
  TerminalCharset charset;  // UTF-8 unless the locale says otherwise
  BottomRight bottomRight = BottomRight::kDirect;
  std::string insertOn, insertOff;  // kInsert: smir/rmir, or ich1 alone in insertOn
  bool cursorColour = false;        // takes the cursor's colour (OSC 12)
  // Repeats the glyph just written n more times for ESC [ n b (terminfo's rep in its usual form).
  bool repeat = false;
};

class Presenter {
 public:
  // eraseKeepsColour: the terminal erases with the current colours (terminfo's bce), so a run of
  // blanks can be sent as an erase instead of one blank per cell.
  Presenter(ColourMode mode, bool cursorShapes, bool eraseKeepsColour = false, TerminalTraits traits = {})
      : mode_(mode),
        cursorShapes_(cursorShapes),
        eraseKeepsColour_(eraseKeepsColour),
        traits_(std::move(traits)) {}

  // The bytes that bring the terminal from the last frame to this one: cell changes (glyphs in
  // the terminal's charset, colours as the mode allows), then the cursor. A shown cursor takes
  // the foreground colour of the cell under it, as a PC's cursor does, where the terminal allows. The
  // terminal's colours and cursor are remembered from frame to frame, so a colour is sent only where it
  // changes, only the half of it (foreground or background) that changed, and the cursor moves the shortest
  // way.
  std::string Frame(const ScreenKit& kit);
  // The next frame redraws everything (after a resize or a child program).
  void Invalidate() { valid_ = false; }
  // Whether the screen's bottom-right cell is the terminal's last one (a terminal of 80x25),
  // where writing it could scroll: only then is it drawn the way the traits say. In a larger
  // terminal it is written straight, so nothing is pushed past column 80.
  void SetCornerIsLast(bool last);

 private:
  static constexpr uint32_t kUnknown = ~uint32_t{0};
  // A colour as this mode sends it: 24-bit RGB, an index of 256, or a text colour (0-15 for the
  // foreground, 0-7 for the background). Two colours that the mode sends alike are equal here.
  struct Pen {
    uint32_t fg = kUnknown, bg = kUnknown;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  // What a cell looks like on the terminal: its character with the marks joined to it (the
  // right half of a double-width one as kWideRight) and colours.
  struct Shown {
    char32_t ch = 0;
    std::array<char32_t, 2> marks{};
    bool wide = false;
    Pen pen;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  using Cells = std::array<Shown, kScreenRows * kScreenCols>;
  Pen PenOf(uint8_t attr, const Dac& dac) const;
  // The parameters that turn the terminal's pen `from` into `to`, touching only what differs.
  std::string PenChange(const Pen& from, const Pen& to) const;
  // Moves the terminal's cursor to (row, col) the shortest way it knows.
  void MoveTo(std::string& out, int row, int col);

  // Sets the terminal's pen to `to` unless it has it.
  void SetPen(std::string& out, const Pen& to);
  // Draws those of `cells` (indexes in row order) that differ from `want`; a run of one glyph
  // stops short of a bottom-right cell that is not written straight.
  void Paint(std::string& out, const Cells& want, const std::vector<int>& cells);
  // Draws the cells that differ from `want` in the order that takes the fewest bytes.
  void PaintShortest(std::string& out, const Cells& want);
  // Appends one cell's glyph, switching the line-drawing set on or off as it needs.
  void AppendGlyph(std::string& out, const Shown& cell);

  ColourMode mode_;
  bool cursorShapes_;
  bool eraseKeepsColour_;
  TerminalTraits traits_;
  bool cornerIsLast_ = true;
  // How the bottom-right cell is drawn now.
  BottomRight Corner() const { return cornerIsLast_ ? traits_.bottomRight : BottomRight::kDirect; }
  bool lineSetOn_ = false;             // the terminal draws through its line-drawing set now
  uint32_t cursorRgb_ = ~uint32_t{0};  // the cursor colour last sent; ~0 when none
  bool valid_ = false;
  Cells shown_{};
  Cells want_{};                 // this frame's cells, as the terminal is to show them
  Pen pen_;                      // the terminal's current colours
  int atRow_ = -1, atCol_ = -1;  // where the terminal's cursor stands; -1 when unknown
  CursorShape shape_ = CursorShape::kHidden;
  bool shapeKnown_ = false;
};

// Where 24-bit colour is not to be had: the nearest of xterm's 256 colours (cube and greys).
int Nearest256(uint32_t rgb);

}  // namespace zelkor
