#include "terminal/presenter.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/cp866.h"

namespace zelkor {
namespace {

constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A blank shows nothing but its background, as an erased cell does.
bool IsBlank(char32_t ch) { return ch == ' '; }

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

int Distance(int r1, int g1, int b1, uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF) - r1, g = static_cast<int>(rgb >> 8 & 0xFF) - g1,
            b = static_cast<int>(rgb & 0xFF) - b1;
  return r * r + g * g + b * b;
}

}  // namespace

int Nearest256(uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto nearestLevel = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    return best;
  };
  const int r = nearestLevel(static_cast<int>(rgb >> 16 & 0xFF)),
            g = nearestLevel(static_cast<int>(rgb >> 8 & 0xFF)),
            b = nearestLevel(static_cast<int>(rgb & 0xFF));
  int best = 16 + 36 * r + 6 * g + b;
  int bestDistance = Distance(kLevels[r], kLevels[g], kLevels[b], rgb);
  for (int i = 0; i < 24; ++i) {
    const int v = 8 + 10 * i;
    const int d = Distance(v, v, v, rgb);
    if (d < bestDistance) best = 232 + i, bestDistance = d;
  }
  return best;
}

Presenter::Pen Presenter::PenOf(uint8_t attr, const Dac& dac) const {
  const int fg = attr & 0x0F, bg = attr >> 4 & 0x07;
  switch (mode_) {
    case ColourMode::kTrueColour: return {dac.TextColourRgb24(fg), dac.TextColourRgb24(bg)};
    case ColourMode::k256:
      return {static_cast<uint32_t>(Nearest256(dac.TextColourRgb24(fg))),
              static_cast<uint32_t>(Nearest256(dac.TextColourRgb24(bg)))};
    case ColourMode::k16:
    case ColourMode::k8: break;
  }
  return {static_cast<uint32_t>(fg), static_cast<uint32_t>(bg)};
}

std::string Presenter::PenChange(const Pen& from, const Pen& to) const {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out += ';';
    out += part;
  };
  auto rgb = [](uint32_t c) {
    return std::to_string(c >> 16 & 0xFF) + ";" + std::to_string(c >> 8 & 0xFF) + ";" +
           std::to_string(c & 0xFF);
  };
  if (from.fg != to.fg) {
    switch (mode_) {
      case ColourMode::kTrueColour: add("38;2;" + rgb(to.fg)); break;
      case ColourMode::k256: add("38;5;" + std::to_string(to.fg)); break;
      case ColourMode::k16: add(std::to_string((to.fg >= 8 ? 90 : 30) + kAnsiOfDos[to.fg & 7])); break;
      case ColourMode::k8:
        // Eight colours: the bright half is bold, set or cleared only when it changes.
        if (from.fg == kUnknown || (from.fg >= 8) != (to.fg >= 8)) add(to.fg >= 8 ? "1" : "22");
        if (from.fg == kUnknown || (from.fg & 7) != (to.fg & 7))
          add(std::to_string(30 + kAnsiOfDos[to.fg & 7]));
        break;
    }
  }
  if (from.bg != to.bg) {
    switch (mode_) {
      case ColourMode::kTrueColour: add("48;2;" + rgb(to.bg)); break;
      case ColourMode::k256: add("48;5;" + std::to_string(to.bg)); break;
      case ColourMode::k16:
      case ColourMode::k8: add(std::to_string(40 + kAnsiOfDos[to.bg])); break;
    }
  }
  return out;
}

void Presenter::MoveTo(std::string& out, int row, int col) {
  if (row == atRow_ && col == atCol_) return;
  if (row == atRow_ && col > atCol_) {
    // Forward on the same row: the cells between are as shown, so writing them again costs their
    // glyphs, when the pen has their colours; else a cursor-forward, whichever is shorter.
    const int gap = col - atCol_;
    const std::string forward = gap == 1 ? "\x1b[C" : "\x1b[" + std::to_string(gap) + "C";
    std::string again;
    for (int c = atCol_; c < col && again.size() <= forward.size(); ++c) {
      const Shown& cell = shown_[(row - 1) * kScreenCols + (c - 1)];
      if (cell.pen != pen_ || pen_.fg == kUnknown || cell.wide || cell.ch == kWideRight)
        again = forward + "-";
      else if (const TerminalCharset::Glyph g = traits_.charset.Of(cell.ch); g.lineSet != lineSetOn_)
        again = forward + "-";
      else
        again += g.bytes;
    }
    out += again.size() <= forward.size() ? again : forward;
  } else if (row == atRow_) {
    out += "\x1b[" + std::to_string(col) + "G";
  } else if (col == 1) {
    out += row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
  } else {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  }
  atRow_ = row;
  atCol_ = col;
}

void Presenter::AppendGlyph(std::string& out, const Shown& cell) {
  if (traits_.charset.IsUtf8()) {
    AppendUtf8(out, cell.ch);
    for (const char32_t mark : cell.marks)
      if (mark != 0) AppendUtf8(out, mark);
    return;
  }
  const TerminalCharset::Glyph g = traits_.charset.Of(cell.ch);
  if (g.lineSet != lineSetOn_) {
    out += g.lineSet ? traits_.charset.Lines().enter : traits_.charset.Lines().leave;
    lineSetOn_ = g.lineSet;
  }
  out += g.bytes;
}

void Presenter::SetPen(std::string& out, const Pen& to) {
  if (to == pen_) return;
  out += "\x1b[" + PenChange(pen_, to) + "m";
  pen_ = to;
}

void Presenter::SetCornerIsLast(bool last) {
  if (last == cornerIsLast_) return;
  cornerIsLast_ = last;
  valid_ = false;  // a corner left undrawn must be drawn now
}

void Presenter::Paint(std::string& out, const Cells& want, const std::vector<int>& cells) {
  const bool corner = Corner() != BottomRight::kDirect;
  for (const int at : cells) {
    const Shown& cell = want[at];
    if (shown_[at] == cell) continue;     // also a cell a run below has drawn
    if (cell.ch == kWideRight) continue;  // drawn with the left half, which has changed too
    const int row = at / kScreenCols + 1, col = at % kScreenCols + 1;
    MoveTo(out, row, col);
    SetPen(out, cell.pen);
    // A run of the same glyph in the same colours, up to the last cell of it that changes.
    int run = 1, last = 1;
    while (col + run <= kScreenCols && want[at + run] == cell &&
           !(corner && row == kScreenRows && col + run == kScreenCols)) {
      ++run;
      if (shown_[at + run - 1] != cell) last = run;
    }
    const TerminalCharset::Glyph glyph = traits_.charset.Of(cell.ch);
    const int plain = static_cast<int>(glyph.bytes.size()) * last;
    // Repeated: the glyph once, then "repeat it n times more".
    const int repeated = traits_.repeat && !glyph.lineSet && cell.marks[0] == 0 && last > 1
                             ? static_cast<int>(glyph.bytes.size()) + 3 + Digits(last - 1)
                             : plain;
    // Blanks erased (the cursor stays): the erase, then a move past it unless the row ends there.
    int blanks = 0;
    while (eraseKeepsColour_ && col + blanks <= kScreenCols && IsBlank(want[at + blanks].ch) &&
           want[at + blanks].pen == cell.pen)
      ++blanks;
    const int erased =
        blanks > 1 ? 3 + Digits(blanks) + (col + blanks > kScreenCols ? 0 : 3 + Digits(blanks)) : plain + 1;
    if (erased < plain && erased <= repeated) {
      out += "\x1b[" + std::to_string(blanks) + "X";
      for (int k = 0; k < blanks; ++k) shown_[at + k] = want[at + k];
      continue;
    }
    AppendGlyph(out, cell);
    const int drawn = cell.wide ? 2 : repeated < plain ? last : 1;
    if (cell.wide) {
      shown_[at] = cell, shown_[at + 1] = want[at + 1];
    } else {
      if (drawn > 1) out += "\x1b[" + std::to_string(drawn - 1) + "b";
      for (int k = 0; k < drawn; ++k) shown_[at + k] = cell;
    }
    atCol_ = col + drawn;
    if (atCol_ > kScreenCols) atRow_ = atCol_ = -1;  // the terminal may wrap or not: ask again
  }
}

void Presenter::PaintShortest(std::string& out, const Cells& want) {
  // The cells that change, in row order: all of them, and for each colour (in order of first
  // appearance) its own. A bottom-right cell that is not written straight is left to Frame.
  std::vector<int> changed;
  std::vector<Pen> pens;
  std::vector<std::vector<int>> ofPen;
  const int cells = kScreenRows * kScreenCols - (Corner() == BottomRight::kDirect ? 0 : 1);
  for (int at = 0; at < cells; ++at) {
    if (shown_[at] == want[at]) continue;
    changed.push_back(at);
    const auto found = static_cast<size_t>(std::find(pens.begin(), pens.end(), want[at].pen) - pens.begin());
    if (found == pens.size()) {
      pens.push_back(want[at].pen);
      ofPen.emplace_back();
    }
    ofPen[found].push_back(at);
  }
  if (pens.size() <= 1) {
    Paint(out, want, changed);
    return;
  }

  // They go row by row, changing colours as they come; or colour by colour, moving between them,
  // the colours in order of first appearance (the terminal's own colours first) or each next the
  // one the terminal's colours change into most briefly (sharing a half); whichever is shortest.
  // Colour changes are long in 24-bit mode and moves short, so a frame of many colours goes by
  // colour.
  std::vector<size_t> fgLength, bgLength;  // of each colour's halves, when sent
  for (const Pen& p : pens) {
    fgLength.push_back(PenChange(Pen{kUnknown, p.bg}, p).size());
    bgLength.push_back(PenChange(Pen{p.fg, kUnknown}, p).size());
  }
  const auto before = std::make_unique<Cells>(shown_);
  const Pen penBefore = pen_;
  const int rowBefore = atRow_, colBefore = atCol_;
  const bool lineSetBefore = lineSetOn_;
  auto best = std::make_unique<Cells>();
  std::string bestOut;
  Pen bestPen;
  int bestRow = -1, bestCol = -1;
  bool bestLineSet = false;
  for (int plan = 0; plan < 3; ++plan) {
    if (plan > 0) {
      shown_ = *before;
      pen_ = penBefore, atRow_ = rowBefore, atCol_ = colBefore, lineSetOn_ = lineSetBefore;
    }
    std::string painted;
    if (plan == 0) Paint(painted, want, changed);
    std::vector<bool> done(pens.size(), false);
    for (size_t n = 0; plan > 0 && n < pens.size() && painted.size() < bestOut.size(); ++n) {
      size_t next = pens.size();
      size_t nextCost = 0;
      for (size_t i = 0; i < pens.size(); ++i) {
        if (done[i]) continue;
        const size_t cost =
            (pens[i].fg != pen_.fg ? fgLength[i] : 0) + (pens[i].bg != pen_.bg ? bgLength[i] : 0);
        if (next == pens.size() || (plan == 1 ? cost == 0 && nextCost > 0 : cost < nextCost))
          next = i, nextCost = cost;
      }
      done[next] = true;
      Paint(painted, want, ofPen[next]);
    }
    if (plan > 0 && painted.size() >= bestOut.size()) continue;
    bestOut = std::move(painted);
    *best = shown_;
    bestPen = pen_, bestRow = atRow_, bestCol = atCol_, bestLineSet = lineSetOn_;
  }
  shown_ = *best;
  pen_ = bestPen, atRow_ = bestRow, atCol_ = bestCol, lineSetOn_ = bestLineSet;
  out += bestOut;
}

std::string Presenter::Frame(const ScreenKit& kit) {
  std::string out;
  const Dac& dac = kit.dac();
  if (!valid_) {
    out += "\x1b[0m\x1b[2J";
    shown_.fill(Shown{});
    pen_ = Pen{};
    atRow_ = atCol_ = -1;
    shapeKnown_ = false;
    cursorRgb_ = ~uint32_t{0};
  }
  lineSetOn_ = false;
  Cells& want = want_;
  std::array<Pen, 256> penOf;  // of each attribute, found once a frame (the DAC may have changed)
  std::array<bool, 256> penKnown{};
  for (int row = 1; row <= kScreenRows; ++row)
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& c = kit.At(row, col);
      if (!penKnown[c.attr]) penOf[c.attr] = PenOf(c.attr, dac), penKnown[c.attr] = true;
      Shown& w = want[(row - 1) * kScreenCols + (col - 1)];
      if (kit.IsBrokenHalf(row, col))
        w = {' ', {}, false, penOf[c.attr]};
      else
        w = {c.ch, c.marks, c.wide, penOf[c.attr]};
    }
  // A double-width character cannot end in a bottom-right cell that is not written straight.
  if (const int corner = kScreenRows * kScreenCols - 1;
      traits_.bottomRight != BottomRight::kDirect && want[corner - 1].wide) {
    want[corner - 1] = {' ', {}, false, want[corner - 1].pen};
    want[corner] = {' ', {}, false, want[corner].pen};
  }

  PaintShortest(out, want);

  const int corner = kScreenRows * kScreenCols - 1;
  if (Corner() == BottomRight::kInsert && shown_[corner] != want[corner]) {
    // Written one column early, the cell cannot scroll the screen; the cell before it is then
    // inserted in front, pushing it into place.
    MoveTo(out, kScreenRows, kScreenCols - 1);
    SetPen(out, want[corner].pen);
    AppendGlyph(out, want[corner]);
    atCol_ = kScreenCols;
    MoveTo(out, kScreenRows, kScreenCols - 1);
    SetPen(out, want[corner - 1].pen);
    out += traits_.insertOn;
    AppendGlyph(out, want[corner - 1]);
    out += traits_.insertOff;
    shown_[corner - 1] = want[corner - 1];
    shown_[corner] = want[corner];
    atRow_ = atCol_ = -1;
  }
  if (lineSetOn_) out += traits_.charset.Lines().leave;
  lineSetOn_ = false;
  const CursorShape shape = kit.GetCursorShape();
  if (shape == CursorShape::kHidden) {
    if (!shapeKnown_ || shape_ != shape) out += "\x1b[?25l";
  } else {
    MoveTo(out, kit.CursorRow(), kit.CursorCol());
    if (!shapeKnown_ || shape_ != shape) {
      if (cursorShapes_) {
        const char* form = shape == CursorShape::kBlock ? "2" : shape == CursorShape::kInsert ? "3" : "4";
        out += std::string("\x1b[") + form + " q";
      }
      out += "\x1b[?25h";
    }
    const int row = std::clamp(kit.CursorRow(), 1, kScreenRows),
              col = std::clamp(kit.CursorCol(), 1, kScreenCols);
    const uint32_t rgb = dac.TextColourRgb24(kit.At(row, col).attr & 0x0F);
    if (traits_.cursorColour && rgb != cursorRgb_) {
      char colour[32];
      std::snprintf(colour, sizeof colour, "\x1b]12;#%06x\x07", static_cast<unsigned>(rgb));
      out += colour;
      cursorRgb_ = rgb;
    }
  }
  shape_ = shape;
  shapeKnown_ = true;
  valid_ = true;
  return out;
}

}  // namespace zelkor
