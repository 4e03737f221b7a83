#include "terminal/presenter.h"

#include "base/cp866.h"

namespace zelkor {
namespace {

constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

uint64_t Presenter::ColourKey(uint8_t attr, const Dac& dac) const {
  const int fg = attr & 0x0F, bg = attr >> 4 & 0x07;
  if (mode_ == ColourMode::kTrueColour || mode_ == ColourMode::k256)
    return uint64_t{dac.TextColourRgb24(fg)} << 32 | dac.TextColourRgb24(bg);
  return static_cast<uint64_t>(fg << 4 | bg);
}

std::string Presenter::ColourParameters(uint8_t attr, const Dac& dac) const {
  const int fg = attr & 0x0F, bg = attr >> 4 & 0x07;
  auto rgb = [](uint32_t c) {
    return std::to_string(c >> 16 & 0xFF) + ";" + std::to_string(c >> 8 & 0xFF) + ";" +
           std::to_string(c & 0xFF);
  };
  switch (mode_) {
    case ColourMode::kTrueColour:
      return "38;2;" + rgb(dac.TextColourRgb24(fg)) + ";48;2;" + rgb(dac.TextColourRgb24(bg));
    case ColourMode::k256:
      return "38;5;" + std::to_string(Nearest256(dac.TextColourRgb24(fg))) + ";48;5;" +
             std::to_string(Nearest256(dac.TextColourRgb24(bg)));
    case ColourMode::k16:
      return std::to_string((fg >= 8 ? 90 : 30) + kAnsiOfDos[fg & 7]) + ";" +
             std::to_string(40 + kAnsiOfDos[bg]);
    case ColourMode::k8:
      return std::string(fg >= 8 ? "1;" : "22;") + std::to_string(30 + kAnsiOfDos[fg & 7]) + ";" +
             std::to_string(40 + kAnsiOfDos[bg]);
  }
  return {};
}

std::string Presenter::Frame(const ScreenKit& kit) {
  std::string out;
  const Dac& dac = kit.dac();
  int atRow = -1, atCol = -1;  // where the terminal's cursor stands; -1 when unknown
  uint64_t pen = ~uint64_t{0};
  if (!valid_) {
    out += "\x1b[0m\x1b[2J";
    shown_.fill(Shown{});
    shapeKnown_ = false;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& c = kit.At(row, col);
      const Shown want{c.ch, ColourKey(c.attr, dac)};
      Shown& have = shown_[(row - 1) * kScreenCols + (col - 1)];
      if (have == want) continue;
      if (row != atRow || col != atCol)
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
      if (want.colours != pen) {
        out += "\x1b[" + ColourParameters(c.attr, dac) + "m";
        pen = want.colours;
      }
      AppendUtf8(out, Cp866Glyph(c.ch));
      have = want;
      atRow = row;
      atCol = col + 1;
      if (atCol > kScreenCols) atRow = atCol = -1;  // the terminal may wrap or not: ask again
    }
  }
  const CursorShape shape = kit.GetCursorShape();
  if (shape == CursorShape::kHidden) {
    if (!shapeKnown_ || shape_ != shape) out += "\x1b[?25l";
  } else {
    if (kit.CursorRow() != atRow || kit.CursorCol() != atCol || !valid_ || kit.CursorRow() != cursorRow_ ||
        kit.CursorCol() != cursorCol_ || !out.empty())
      out += "\x1b[" + std::to_string(kit.CursorRow()) + ";" + std::to_string(kit.CursorCol()) + "H";
    if (!shapeKnown_ || shape_ != shape) {
      if (cursorShapes_) {
        const char* form = shape == CursorShape::kBlock ? "2" : shape == CursorShape::kInsert ? "3" : "4";
        out += std::string("\x1b[") + form + " q";
      }
      out += "\x1b[?25h";
    }
  }
  cursorRow_ = kit.CursorRow(), cursorCol_ = kit.CursorCol();
  shape_ = shape;
  shapeKnown_ = true;
  valid_ = true;
  return out;
}

}  // namespace zelkor
