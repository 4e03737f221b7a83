#include "terminal/presenter.h"

#include <algorithm>
#include <vector>

namespace zelkor {
namespace {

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

TerminalPen Presenter::PenOf(uint8_t attr, const Dac& dac) const {
  const int fg = attr & 0x0F, bg = attr >> 4 & 0x07;
  switch (speech_->mode) {
    case ColourMode::kTrueColour: return {dac.TextColourRgb24(fg), dac.TextColourRgb24(bg)};
    case ColourMode::k256:
      return {static_cast<uint32_t>(Nearest256(dac.TextColourRgb24(fg))),
              static_cast<uint32_t>(Nearest256(dac.TextColourRgb24(bg)))};
    case ColourMode::k16:
    case ColourMode::k8: break;
  }
  return {static_cast<uint32_t>(fg), static_cast<uint32_t>(bg)};
}

void Presenter::SetCornerIsLast(bool last) {
  if (last == cornerIsLast_) return;
  cornerIsLast_ = last;
  valid_ = false;  // a corner left undrawn must be drawn now
}

void Presenter::Want(const ScreenKit& kit) {
  const Dac& dac = kit.dac();
  std::array<TerminalPen, 256> penOf;  // of each attribute, found once a frame (the DAC may have changed)
  std::array<bool, 256> penKnown{};
  for (int row = 1; row <= kScreenRows; ++row)
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& c = kit.At(row, col);
      if (!penKnown[c.attr]) penOf[c.attr] = PenOf(c.attr, dac), penKnown[c.attr] = true;
      TerminalCell& w = want_[(row - 1) * kScreenCols + (col - 1)];
      if (kit.IsBrokenHalf(row, col))
        w = {' ', {}, false, penOf[c.attr]};
      else
        w = {c.ch, c.marks, c.wide, penOf[c.attr]};
    }
  // A double-width character cannot end in a bottom-right cell that is not written straight.
  if (const int corner = kScreenRows * kScreenCols - 1;
      speech_->traits.bottomRight != BottomRight::kDirect && want_[corner - 1].wide) {
    want_[corner - 1] = {' ', {}, false, want_[corner - 1].pen};
    want_[corner] = {' ', {}, false, want_[corner].pen};
  }
}

void Presenter::PaintChanges(std::string& out) {
  // The cells that change, in row order: all of them, and for each colour (in order of first
  // appearance) its own. A bottom-right cell that is not written straight is left to Frame.
  const bool cornerStraight = Corner() == BottomRight::kDirect;
  std::vector<int> changed;
  std::vector<TerminalPen> pens;
  std::vector<std::vector<int>> ofPen;
  const TerminalCells& shown = writer_.Shown();
  const int cells = kScreenRows * kScreenCols - (cornerStraight ? 0 : 1);
  for (int at = 0; at < cells; ++at) {
    if (shown[at] == want_[at]) continue;
    changed.push_back(at);
    const auto found = static_cast<size_t>(std::find(pens.begin(), pens.end(), want_[at].pen) - pens.begin());
    if (found == pens.size()) {
      pens.push_back(want_[at].pen);
      ofPen.emplace_back();
    }
    ofPen[found].push_back(at);
  }
  if (pens.size() <= 1) {
    writer_.Paint(out, want_, changed, cornerStraight);
    return;
  }

  // Row by row, changing colours as they come; or colour by colour, moving between them, each
  // next colour the one the terminal's pen changes into most briefly (sharing a half), whichever
  // is shorter. Colour changes are long in 24-bit mode and moves short, so a frame of many colours
  // (the first, or a new directory's) goes by colour and takes half the bytes.
  TerminalWriter byColour = writer_;
  std::string colourOut;
  std::vector<size_t> fgLength, bgLength;  // of each colour's halves, when sent
  for (const TerminalPen& p : pens) {
    fgLength.push_back(writer_.PenChange({TerminalPen::kUnknown, p.bg}, p).size());
    bgLength.push_back(writer_.PenChange({p.fg, TerminalPen::kUnknown}, p).size());
  }
  std::vector<bool> done(pens.size(), false);
  for (size_t n = 0; n < pens.size(); ++n) {
    size_t next = pens.size(), nextCost = 0;
    const TerminalPen& pen = byColour.Pen();
    for (size_t i = 0; i < pens.size(); ++i) {
      if (done[i]) continue;
      const size_t cost = (pens[i].fg != pen.fg ? fgLength[i] : 0) + (pens[i].bg != pen.bg ? bgLength[i] : 0);
      if (next == pens.size() || cost < nextCost) next = i, nextCost = cost;
    }
    done[next] = true;
    byColour.Paint(colourOut, want_, ofPen[next], cornerStraight);
  }
  std::string rowOut;
  writer_.Paint(rowOut, want_, changed, cornerStraight);
  if (colourOut.size() < rowOut.size()) {
    writer_ = byColour;
    out += colourOut;
  } else {
    out += rowOut;
  }
}

std::string Presenter::Frame(const ScreenKit& kit) {
  std::string out;
  if (marks_ != &kit.Marks() || renumbered_ != kit.Renumbered()) {
    marks_ = &kit.Marks();
    renumbered_ = kit.Renumbered();
    writer_.UseMarks(kit.Marks());
    valid_ = false;
  }
  if (!valid_) writer_.Clear(out);
  Want(kit);
  // The glyphs of uncertain width this frame draws: the cells after them are drawn again after
  // all the rest, since the terminal may have drawn into them.
  std::vector<int> uncertain;
  for (int at = 0; at < kScreenRows * kScreenCols; ++at)
    if (want_[at].ch >= 0xA0 && writer_.Shown()[at] != want_[at] && writer_.WidthMayDiffer(want_[at]))
      uncertain.push_back(at);
  PaintChanges(out);
  if (!uncertain.empty()) writer_.RepaintAfter(out, want_, uncertain, Corner() == BottomRight::kDirect);
  if (Corner() == BottomRight::kInsert) writer_.PaintCornerByInsert(out, want_);
  writer_.EndText(out);
  const int row = std::clamp(kit.CursorRow(), 1, kScreenRows),
            col = std::clamp(kit.CursorCol(), 1, kScreenCols);
  writer_.Cursor(out, kit.GetCursorShape(), kit.CursorRow(), kit.CursorCol(),
                 kit.dac().TextColourRgb24(kit.At(row, col).attr & 0x0F));
  valid_ = true;
  return out;
}

}  // namespace zelkor
