// How changes to the screen are said to a terminal in bytes: cursor moves, colours, glyphs in the
// terminal's charset, runs of one glyph, erased blanks, the bottom-right cell and the cursor. The
// writer remembers what the terminal shows and where its pen and cursor are, so that it sends
// only what differs; which cells to draw, and in what order, is the presenter's choice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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
  // Draws a pictograph and its skin tone as one cluster of two cells.
  bool modifiersJoin = false;
};

// A colour as the terminal's mode sends it: 24-bit RGB, an index of 256, or a text colour (0-15
// for the foreground, 0-7 for the background). Two colours that the mode sends alike are equal.
struct TerminalPen {
  static constexpr uint32_t kUnknown = ~uint32_t{0};
  uint32_t fg = kUnknown, bg = kUnknown;
  friend bool operator==(const TerminalPen&, const TerminalPen&) = default;
};

// What a cell looks like on the terminal: its character with the marks joined to it (their
// number in the screen's MarkTable; the right half of a double-width one as kWideRight) and
// colours.
struct TerminalCell {
  char32_t ch = 0;
  MarksId marks = 0;
  bool wide = false;
  TerminalPen pen;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

using TerminalCells = std::array<TerminalCell, kScreenRows * kScreenCols>;

// The settings a writer speaks by; shared by a writer and its trial copies.
struct TerminalSpeech {
  ColourMode mode;
  bool cursorShapes;      // takes the DECSCUSR cursor shapes
  bool eraseKeepsColour;  // erases with the current colours (terminfo's bce)
  TerminalTraits traits;
};

class TerminalWriter {
 public:
  explicit TerminalWriter(const TerminalSpeech& speech) : speech_(&speech) {}

  // Clears the terminal: every cell blank in its default colours, the pen, cursor and cursor
  // shape then unknown.
  void Clear(std::string& out);
  const TerminalCells& Shown() const { return shown_; }
  const TerminalPen& Pen() const { return pen_; }
  // The table the cells' marks are numbered in (the screen's); none: the cells have no marks.
  void UseMarks(const MarkTable& marks) { marks_ = &marks; }

  // The parameters of SGR that turn the pen `from` into `to`, touching only what differs.
  std::string PenChange(const TerminalPen& from, const TerminalPen& to) const;
  // Draws those of `cells` (indexes in row order) that differ from `want`. A run of one glyph
  // stops short of the bottom-right cell unless `cornerStraight`.
  void Paint(std::string& out, const TerminalCells& want, const std::vector<int>& cells, bool cornerStraight);
  // Puts the bottom-right cell where writing it would scroll: written one column early, then the
  // cell before it inserted in front, pushing it into place.
  void PaintCornerByInsert(std::string& out, const TerminalCells& want);
  // Whether the terminal may give the cell's character other cells than we do (an emoji, a
  // regional indicator): after drawing it the cursor is put back in place by an absolute move,
  // and the cells after it are drawn again (RepaintAfter), so the layout cannot move.
  bool WidthMayDiffer(const TerminalCell& cell) const;
  // The cells after such a cell that the terminal may have drawn into: 1, or more for a cluster
  // whose pieces it may draw one by one (a pictograph and its skin tone: two more).
  int Spill(const TerminalCell& cell) const;
  // Whether every terminal draws the cell's glyph in one cell, as we do: ASCII and the glyphs of
  // the program's own texts (code page 866), without marks; in an 8-bit charset every glyph.
  // After any other glyph (a name's letters beyond those), the cell that follows is placed by an
  // absolute move, so that no character a terminal counts otherwise can shift what follows it.
  bool Settled(const TerminalCell& cell) const;
  // The cells after those of `uncertain` (cells whose width may differ) that were not drawn
  // after them this frame, drawn now: the terminal may have drawn the one before into them.
  void RepaintAfter(std::string& out, const TerminalCells& want, const std::vector<int>& uncertain,
                    bool cornerStraight);
  // Ends the frame's text: the line-drawing set off if a glyph left it on.
  void EndText(std::string& out);
  // The cursor hidden, or shown at (row, col) in the shape, with the colour where the terminal
  // takes one.
  void Cursor(std::string& out, CursorShape shape, int row, int col, uint32_t rgb);

 private:
  // Moves the terminal's cursor to (row, col) the shortest way it knows.
  void MoveTo(std::string& out, int row, int col);
  // Sets the terminal's pen to `to` unless it has it.
  void SetPen(std::string& out, const TerminalPen& to);
  // Appends one cell's glyph (its charset's glyph g, when found already), switching the
  // line-drawing set on or off as it needs.
  void AppendGlyph(std::string& out, const TerminalCell& cell);
  void AppendGlyph(std::string& out, const TerminalCell& cell, const TerminalCharset::Glyph& g);
  // PenChange, appended to out.
  void AppendPenChange(std::string& out, const TerminalPen& from, const TerminalPen& to) const;
  const MarkList& MarksOf(const TerminalCell& cell) const;

  const TerminalSpeech* speech_;
  const MarkTable* marks_ = nullptr;
  TerminalCells shown_{};
  TerminalPen pen_;              // the terminal's current colours
  int atRow_ = -1, atCol_ = -1;  // where the terminal's cursor stands; -1 when unknown
  bool lineSetOn_ = false;       // the terminal draws through its line-drawing set now
  bool drift_ = false;           // a glyph that is not Settled was written since the last absolute
                                 // move: atCol_ is where it should stand, not where it surely does
  CursorShape shape_ = CursorShape::kHidden;
  bool shapeKnown_ = false;
  uint32_t cursorRgb_ = TerminalPen::kUnknown;  // the cursor colour last sent; none yet
};

}  // namespace zelkor
