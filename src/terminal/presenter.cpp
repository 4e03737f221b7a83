#include "terminal/presenter.h"

#include <algorithm>
#include <cstdio>

#include "base/cp866.h"

namespace zelkor {
namespace {

constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A blank shows nothing but its background, as an erased cell does.
bool IsBlank(uint8_t ch) { return ch == ' '; }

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

std::string Presenter::ColourParameters(uint8_t attr, const Dac& dac) const {
  return PenChange(Pen{}, PenOf(attr, dac));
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
      if (cell.pen != pen_ || pen_.fg == kUnknown)
        again = forward + "-";
      else if (traits_.charset.Of(cell.ch).lineSet != lineSetOn_)
        again = forward + "-";
      else
        again += traits_.charset.Of(cell.ch).bytes;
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

void Presenter::AppendGlyph(std::string& out, uint8_t ch) {
  const TerminalCharset::Glyph& g = traits_.charset.Of(ch);
  if (g.lineSet != lineSetOn_) {
    out += g.lineSet ? traits_.charset.Lines().enter : traits_.charset.Lines().leave;
    lineSetOn_ = g.lineSet;
  }
  out += g.bytes;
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
  auto setPen = [&](const Pen& to) {
    if (to == pen_) return;
    out += "\x1b[" + PenChange(pen_, to) + "m";
    pen_ = to;
  };
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& c = kit.At(row, col);
      const Shown want{c.ch, PenOf(c.attr, dac)};
      Shown& have = shown_[(row - 1) * kScreenCols + (col - 1)];
      if (have == want) continue;
      if (row == kScreenRows && col == kScreenCols && traits_.bottomRight != BottomRight::kDirect) {
        if (traits_.bottomRight == BottomRight::kSkip) continue;
        // Written one column early, the cell cannot scroll the screen; the cell before it is then
        // inserted in front, pushing it into place.
        const Cell& before = kit.At(row, col - 1);
        const Shown beforeWant{before.ch, PenOf(before.attr, dac)};
        MoveTo(out, row, col - 1);
        setPen(want.pen);
        AppendGlyph(out, c.ch);
        atCol_ = col;
        MoveTo(out, row, col - 1);
        setPen(beforeWant.pen);
        out += traits_.insertOn;
        AppendGlyph(out, before.ch);
        out += traits_.insertOff;
        shown_[(row - 1) * kScreenCols + (col - 2)] = beforeWant;
        have = want;
        atRow_ = atCol_ = -1;
        continue;
      }
      MoveTo(out, row, col);
      if (want.pen != pen_) {
        out += "\x1b[" + PenChange(pen_, want.pen) + "m";
        pen_ = want.pen;
      }
      // A run of blanks in one colour: an erase of the run (the cursor stays) is shorter than
      // the blanks once the run outweighs the erase and the move past it.
      int run = 0;
      while (eraseKeepsColour_ && col + run <= kScreenCols && IsBlank(kit.At(row, col + run).ch) &&
             PenOf(kit.At(row, col + run).attr, dac) == want.pen)
        ++run;
      if (run >= (col + run > kScreenCols ? 6 : 12)) {
        out += "\x1b[" + std::to_string(run) + "X";
        for (int k = 0; k < run; ++k)
          shown_[(row - 1) * kScreenCols + (col - 1 + k)] = {kit.At(row, col + k).ch, want.pen};
        col += run - 1;
        continue;
      }
      AppendGlyph(out, c.ch);
      have = want;
      atCol_ = col + 1;
      if (atCol_ > kScreenCols) atRow_ = atCol_ = -1;  // the terminal may wrap or not: ask again
    }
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
