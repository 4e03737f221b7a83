#include "program/list_popup.h"

#include <algorithm>

#include "screen/keystrokes.h"

namespace zelkor {
namespace {

constexpr int kWheelLines = 3;

class ListRun {
 public:
  ListRun(ScreenKit& kit, Window& w, const ListPopup& list) : kit_(kit), w_(w), list_(list) {
    const int inner = list.shape.bottom - list.shape.top - 1;
    rows_ = std::max(inner - list.footerRows, 1);
    cells_ = static_cast<size_t>(std::max(list.shape.right - list.shape.left - 3, 1));
  }

  int Run(int bar) {
    bar_ = bar;
    for (;;) {
      Draw();
      MouseEvent m;
      if (kit_.WaitInput(m)) {
        if (const int chosen = Mouse(m); chosen >= 0) return chosen;
        continue;
      }
      const uint8_t c = kit_.GetKey();
      const uint16_t key = c != 0 ? Keystroke(0, c) : Keystroke(kit_.GetKey(), 0);
      const int n = list_.count();
      if (c == 0x1B || key == kCtrlBreak) return -1;  // Ctrl+Break reads as a key inside a prompt
      if (c == 0x0D) {
        if (n > 0) return bar_;
        continue;
      }
      switch (key) {
        case kKeyUp: --bar_; break;
        case kKeyDown: ++bar_; break;
        case kKeyPgUp: bar_ -= rows_; break;
        case kKeyPgDn: bar_ += rows_; break;
        case kKeyHome: bar_ = 0; break;
        case kKeyEnd: bar_ = n - 1; break;
        default:
          if (list_.key) list_.key(c != 0 ? static_cast<uint16_t>(c) : key, n > 0 ? bar_ : -1);
          break;
      }
    }
  }

 private:
  // A double click on a line takes it: its index; otherwise -1.
  int Mouse(const MouseEvent& m) {
    if (m.action == MouseEvent::Action::kWheelUp) bar_ -= kWheelLines;
    if (m.action == MouseEvent::Action::kWheelDown) bar_ += kWheelLines;
    int row, col;
    if (!m.IsClick() || m.button != MouseEvent::Button::kLeft || !kit_.WindowCell(w_, m.row, m.col, row, col))
      return -1;
    const int index = first_ + row - 1;
    if (row > rows_ || index >= list_.count()) return -1;
    if (m.doubleClick && index == bar_) return index;
    bar_ = index;
    return -1;
  }

  void Draw() {
    const int n = list_.count();
    bar_ = std::clamp(bar_, 0, std::max(n - 1, 0));
    if (bar_ < first_) first_ = bar_;
    if (bar_ >= first_ + rows_) first_ = bar_ - rows_ + 1;
    first_ = std::clamp(first_, 0, std::max(n - rows_, 0));
    for (int r = 0; r < rows_; ++r) {
      const int i = first_ + r;
      DrawnText text{{' '}};
      if (i < n) {
        const DrawnText line = list_.line(i, cells_);
        text.insert(text.end(), line.begin(), line.end());
      }
      PadDrawn(text, static_cast<int>(cells_) + 2);
      kit_.PutDrawnInWindow(text, r + 1, 1, i == bar_ && i < n ? list_.barAttr : list_.lineAttr);
    }
    if (list_.footer) list_.footer(rows_ + 1);
  }

  ScreenKit& kit_;
  Window& w_;
  const ListPopup& list_;
  int rows_;
  size_t cells_;
  int bar_ = 0, first_ = 0;
};

}  // namespace

int RunListPopup(ScreenKit& kit, Window& w, const ListPopup& list, int bar) {
  const CursorShape shape = kit.GetCursorShape();
  kit.CursorOff();
  kit.NewWindow(w, list.shape);
  kit.OpenWindow(w);
  const int chosen = ListRun(kit, w, list).Run(bar);
  kit.CloseWindow(w);
  kit.SetCursorShape(shape);
  return chosen;
}

}  // namespace zelkor
