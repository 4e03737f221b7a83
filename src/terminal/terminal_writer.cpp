#include "terminal/terminal_writer.h"

#include <algorithm>
#include <cstdio>

#include "base/cp866.h"
#include "base/unicode_text.h"

namespace zelkor {
namespace {

constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A blank shows nothing but its background, as an erased cell does.
bool IsBlank(char32_t ch) { return ch == ' '; }

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

// Appends n in decimal.
void AppendNumber(std::string& out, unsigned n) {
  char digits[10];
  char* const end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(at, static_cast<size_t>(end - at));
}

// Appends ESC [ n final.
void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  AppendNumber(out, static_cast<unsigned>(n));
  out += final;
}

}  // namespace

void TerminalWriter::Clear(std::string& out) {
  out += "\x1b[0m\x1b[2J";
  shown_.fill(TerminalCell{});
  pen_ = TerminalPen{};
  atRow_ = atCol_ = -1;
  drift_ = false;
  lineSetOn_ = false;
  shapeKnown_ = false;
  cursorRgb_ = TerminalPen::kUnknown;
}

std::string TerminalWriter::PenChange(const TerminalPen& from, const TerminalPen& to) const {
  std::string out;
  AppendPenChange(out, from, to);
  return out;
}

void TerminalWriter::AppendPenChange(std::string& out, const TerminalPen& from, const TerminalPen& to) const {
  const size_t start = out.size();
  // One parameter: a lead ("38;5;") and a number, after a ';' unless it is the first.
  const auto add = [&out, start](const char* lead, unsigned n) {
    if (out.size() > start) out += ';';
    out += lead;
    AppendNumber(out, n);
  };
  const auto rgb = [&](const char* lead, uint32_t c) {
    add(lead, c >> 16 & 0xFF);
    out += ';';
    AppendNumber(out, c >> 8 & 0xFF);
    out += ';';
    AppendNumber(out, c & 0xFF);
  };
  if (from.fg != to.fg) {
    switch (speech_->mode) {
      case ColourMode::kTrueColour: rgb("38;2;", to.fg); break;
      case ColourMode::k256: add("38;5;", to.fg); break;
      case ColourMode::k16: add("", (to.fg >= 8 ? 90 : 30) + kAnsiOfDos[to.fg & 7]); break;
      case ColourMode::k8:
        // Eight colours: the bright half is bold, set or cleared only when it changes.
        if (from.fg == TerminalPen::kUnknown || (from.fg >= 8) != (to.fg >= 8)) add("", to.fg >= 8 ? 1 : 22);
        if (from.fg == TerminalPen::kUnknown || (from.fg & 7) != (to.fg & 7))
          add("", 30 + kAnsiOfDos[to.fg & 7]);
        break;
    }
  }
  if (from.bg != to.bg) {
    switch (speech_->mode) {
      case ColourMode::kTrueColour: rgb("48;2;", to.bg); break;
      case ColourMode::k256: add("48;5;", to.bg); break;
      case ColourMode::k16:
      case ColourMode::k8: add("", 40 + kAnsiOfDos[to.bg]); break;
    }
  }
}

const MarkList& TerminalWriter::MarksOf(const TerminalCell& cell) const {
  static constexpr MarkList kNone{};
  return marks_ != nullptr && cell.marks != 0 ? marks_->Of(cell.marks) : kNone;
}

bool TerminalWriter::WidthMayDiffer(const TerminalCell& cell) const {
  const TerminalCharset& charset = speech_->traits.charset;
  return (charset.IsUtf8() || charset.Multibyte()) && zelkor::WidthMayDiffer(cell.ch);
}

int TerminalWriter::Spill(const TerminalCell& cell) const {
  int pieces = std::max(CellWidth(cell.ch), 1);
  for (const char32_t mark : MarksOf(cell))
    if (zelkor::WidthMayDiffer(mark)) pieces += std::max(CellWidth(mark), 1);
  return std::max(1, pieces - (cell.wide ? 2 : 1));
}

bool TerminalWriter::Settled(const TerminalCell& cell) const {
  const TerminalCharset& charset = speech_->traits.charset;
  // A multibyte charset's terminal may give any character beyond ASCII other cells (two for
  // Cyrillic in a CJK terminal): only ASCII and the line-drawing set are sure there.
  if (charset.Multibyte()) return cell.ch < 0x7F || charset.Of(cell.ch).lineSet;
  if (!charset.IsUtf8()) return true;
  if (cell.wide || cell.marks != 0) return false;
  const char32_t ch = cell.ch;
  return ch < 0x7F || (ch >= 0x410 && ch <= 0x44F) || (ch >= 0x2500 && ch <= 0x25A0) || ch == kWideRight ||
         Cp866FromUnicode(ch) != '?';
}

void TerminalWriter::MoveTo(std::string& out, int row, int col) {
  if (row == atRow_ && col == atCol_) return;
  if (row == atRow_ && atCol_ < 0) {  // after a glyph of uncertain width: only the row is known
    AppendCsi(out, col, 'G');
    drift_ = false;
  } else if (row == atRow_ && col > atCol_) {
    // Forward on the same row: the cells between are as shown, so writing them again costs their
    // glyphs, when the pen has their colours; else a cursor-forward, whichever is shorter. The
    // glyphs go straight into out, and are taken back when they come out longer.
    const TerminalCharset& charset = speech_->traits.charset;
    const int gap = col - atCol_;
    const size_t forward = gap == 1 ? 3 : 3 + static_cast<size_t>(Digits(gap));
    const size_t start = out.size();
    bool again = true;
    for (int c = atCol_; c < col && again; ++c) {
      const TerminalCell& cell = shown_[(row - 1) * kScreenCols + (c - 1)];
      if (cell.pen != pen_ || pen_.fg == TerminalPen::kUnknown || cell.wide || cell.ch == kWideRight ||
          !Settled(cell) || WidthMayDiffer(cell)) {
        again = false;
      } else if (charset.IsUtf8()) {
        AppendUtf8(out, cell.ch);
      } else if (const TerminalCharset::Glyph g = charset.Of(cell.ch); g.lineSet != lineSetOn_) {
        again = false;
      } else {
        out += g.bytes;
      }
      again = again && out.size() - start <= forward;
    }
    if (!again) {
      out.resize(start);
      if (gap == 1)
        out += "\x1b[C";
      else
        AppendCsi(out, gap, 'C');
    }
  } else if (row == atRow_) {
    AppendCsi(out, col, 'G');
    drift_ = false;
  } else if (col == 1) {
    if (row == 1)
      out += "\x1b[H";
    else
      AppendCsi(out, row, 'H');
    drift_ = false;
  } else {
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(row));
    out += ';';
    AppendNumber(out, static_cast<unsigned>(col));
    out += 'H';
    drift_ = false;
  }
  atRow_ = row;
  atCol_ = col;
}

void TerminalWriter::AppendGlyph(std::string& out, const TerminalCell& cell) {
  AppendGlyph(out, cell, speech_->traits.charset.Of(cell.ch));
}

void TerminalWriter::AppendGlyph(std::string& out, const TerminalCell& cell,
                                 const TerminalCharset::Glyph& g) {
  const TerminalCharset& charset = speech_->traits.charset;
  if (charset.IsUtf8()) {
    out += g.bytes;
    if (cell.marks != 0)
      for (const char32_t mark : MarksOf(cell))
        if (mark != 0) AppendUtf8(out, mark);
    return;
  }
  if (g.lineSet != lineSetOn_) {
    out += g.lineSet ? charset.Lines().enter : charset.Lines().leave;
    lineSetOn_ = g.lineSet;
  }
  out += g.bytes;
  // A multibyte charset may hold the marks too (an 8-bit one is drawn composed, without them).
  if (charset.Multibyte() && !g.lineSet)
    for (const char32_t mark : MarksOf(cell))
      if (mark != 0) out += charset.Multibyte()->EncodeOne(mark);
}

void TerminalWriter::SetPen(std::string& out, const TerminalPen& to) {
  if (to == pen_) return;
  out += "\x1b[";
  AppendPenChange(out, pen_, to);
  out += 'm';
  pen_ = to;
}

void TerminalWriter::Paint(std::string& out, const TerminalCells& want, const std::vector<int>& cells,
                           bool cornerStraight) {
  for (const int at : cells) {
    const TerminalCell& cell = want[at];
    if (shown_[at] == cell) continue;     // also a cell a run below has drawn
    if (cell.ch == kWideRight) continue;  // drawn with the left half, which has changed too
    const int row = at / kScreenCols + 1, col = at % kScreenCols + 1;
    const bool settled = Settled(cell);
    // After a glyph a terminal may count otherwise, a settled one (what follows a name) is put
    // in its place absolutely, and no move is made relative to where the terminal may not be.
    // In a multibyte charset every cell after such a glyph is: a CJK terminal may give each of
    // a word's letters two cells.
    if (drift_ && (settled || speech_->traits.charset.Multibyte() || row != atRow_ || col != atCol_))
      atCol_ = -1;
    MoveTo(out, row, col);
    SetPen(out, cell.pen);
    const TerminalCharset::Glyph glyph = speech_->traits.charset.Of(cell.ch);
    // A run of the same glyph in the same colours, up to the last cell of it that changes: what
    // a repeat or an erase would cover. One glyph is drawn alone when neither can be had.
    const bool mayRepeat = speech_->traits.repeat && !glyph.lineSet && settled;
    int last = 1;
    if (mayRepeat || (speech_->eraseKeepsColour && IsBlank(cell.ch)))
      for (int run = 1; col + run <= kScreenCols && want[at + run] == cell &&
                        !(!cornerStraight && row == kScreenRows && col + run == kScreenCols);
           ++run)
        if (shown_[at + run] != cell) last = run + 1;
    const int plain = static_cast<int>(glyph.bytes.size()) * last;
    // Repeated: the glyph once, then "repeat it n times more".
    const int repeated =
        mayRepeat && last > 1 ? static_cast<int>(glyph.bytes.size()) + 3 + Digits(last - 1) : plain;
    // Blanks erased (the cursor stays): the erase, then a move past it unless the row ends there.
    int blanks = 0;
    while (speech_->eraseKeepsColour && col + blanks <= kScreenCols && IsBlank(want[at + blanks].ch) &&
           want[at + blanks].pen == cell.pen)
      ++blanks;
    const int erased =
        blanks > 1 ? 3 + Digits(blanks) + (col + blanks > kScreenCols ? 0 : 3 + Digits(blanks)) : plain + 1;
    if (erased < plain && erased <= repeated) {
      AppendCsi(out, blanks, 'X');
      for (int k = 0; k < blanks; ++k) shown_[at + k] = want[at + k];
      continue;
    }
    AppendGlyph(out, cell, glyph);
    const int drawn = cell.wide ? 2 : repeated < plain ? last : 1;
    if (cell.wide) {
      shown_[at] = cell, shown_[at + 1] = want[at + 1];
    } else {
      if (drawn > 1) AppendCsi(out, drawn - 1, 'b');
      for (int k = 0; k < drawn; ++k) shown_[at + k] = cell;
    }
    atCol_ = col + drawn;
    if (!settled) drift_ = true;
    if (atCol_ > kScreenCols) {
      atRow_ = atCol_ = -1;  // the terminal may wrap or not: ask again
    } else if (WidthMayDiffer(cell)) {
      // It may have taken other cells than ours: the next move goes by column number, and the
      // cells after it, which it may have drawn into, are not known any more.
      atCol_ = -1;
      for (int k = 0, next = at + drawn; k < Spill(cell) && next % kScreenCols != 0; ++k, ++next)
        if (cornerStraight || next != kScreenRows * kScreenCols - 1) shown_[next] = TerminalCell{};
    }
  }
}

void TerminalWriter::RepaintAfter(std::string& out, const TerminalCells& want,
                                  const std::vector<int>& uncertain, bool cornerStraight) {
  std::vector<int> after;
  for (const int at : uncertain)
    for (int k = 0, next = at + (want[at].wide ? 2 : 1); k < Spill(want[at]) && next % kScreenCols != 0;
         ++k, ++next)
      after.push_back(next);
  Paint(out, want, after, cornerStraight);  // those drawn after it already are left alone
}

void TerminalWriter::PaintCornerByInsert(std::string& out, const TerminalCells& want) {
  const int corner = kScreenRows * kScreenCols - 1;
  if (shown_[corner] == want[corner]) return;
  MoveTo(out, kScreenRows, kScreenCols - 1);
  SetPen(out, want[corner].pen);
  AppendGlyph(out, want[corner]);
  atCol_ = kScreenCols;
  MoveTo(out, kScreenRows, kScreenCols - 1);
  SetPen(out, want[corner - 1].pen);
  out += speech_->traits.insertOn;
  AppendGlyph(out, want[corner - 1]);
  out += speech_->traits.insertOff;
  shown_[corner - 1] = want[corner - 1];
  shown_[corner] = want[corner];
  atRow_ = atCol_ = -1;
}

void TerminalWriter::EndText(std::string& out) {
  if (lineSetOn_) out += speech_->traits.charset.Lines().leave;
  lineSetOn_ = false;
}

void TerminalWriter::Cursor(std::string& out, CursorShape shape, int row, int col, uint32_t rgb) {
  const bool newShape = !shapeKnown_ || shape_ != shape;
  shape_ = shape;
  shapeKnown_ = true;
  if (shape == CursorShape::kHidden) {
    if (newShape) out += "\x1b[?25l";
    return;
  }
  MoveTo(out, row, col);
  if (newShape) {
    if (speech_->cursorShapes) {
      const char* form = shape == CursorShape::kBlock ? "2" : shape == CursorShape::kInsert ? "3" : "4";
      out += std::string("\x1b[") + form + " q";
    }
    out += "\x1b[?25h";
  }
  if (speech_->traits.cursorColour && rgb != cursorRgb_) {
    char colour[32];
    std::snprintf(colour, sizeof colour, "\x1b]12;#%06x\x07", static_cast<unsigned>(rgb));
    out += colour;
    cursorRgb_ = rgb;
  }
}

}  // namespace zelkor
