#include "screen/screen_kit.h"

#include <algorithm>

#include "base/cp866.h"

namespace zelkor {

ScreenKit::ScreenKit(Display& display, KeySource& keys, Clock& clock)
    : display_(display), keys_(keys), clock_(clock) {}

void ScreenKit::StartScreenKit() { textAttr_ = At(cursorRow_, cursorCol_).attr; }

ScreenKit::Area ScreenKit::WindowRecord::Inner() const {
  if (!framed) return {y1, x1, y2, x2};
  return {y1 + 1, x1 + 1, y2 - 1, x2 - 1};
}

ScreenKit::Area ScreenKit::CurrentArea() const {
  if (current_ == 0) return {};
  return windows_.at(current_).Inner();
}

void ScreenKit::NewWindow(Window& w, const WindowSpec& shape) {
  if (w != 0) CloseWindow(w);
  const int x1 = std::clamp(shape.left, 1, kScreenCols), x2 = std::clamp(shape.right, x1, kScreenCols);
  const int y1 = std::clamp(shape.top, 1, kScreenRows), y2 = std::clamp(shape.bottom, y1, kScreenRows);
  WindowRecord r{};
  r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
  r.framed = shape.framed && (x2 - x1 + 1) > 2 && (y2 - y1 + 1) > 2;
  r.clearOnOpen = shape.clearOnOpen;
  r.windowAttr = shape.windowAttr, r.frameAttr = shape.frameAttr, r.headerAttr = shape.headerAttr;
  r.header = shape.header;
  r.shape = cursorShape_;
  const Area in = r.Inner();
  r.cursorRow = in.top, r.cursorCol = in.left;
  w = nextWindow_++;
  windows_.emplace(w, std::move(r));
}

void ScreenKit::LeaveCurrent() {
  if (current_ == 0) {
    baseCursorRow_ = cursorRow_, baseCursorCol_ = cursorCol_, baseAttr_ = textAttr_;
  } else {
    WindowRecord& r = windows_.at(current_);
    r.cursorRow = cursorRow_, r.cursorCol = cursorCol_;
  }
  std::erase(focus_, current_);
  focus_.push_back(current_);
}

void ScreenKit::BecomeCurrent(Window w) {
  std::erase(focus_, w);
  current_ = w;
  if (w == 0) {
    cursorRow_ = baseCursorRow_, cursorCol_ = baseCursorCol_, textAttr_ = baseAttr_;
    return;
  }
  const WindowRecord& r = windows_.at(w);
  textAttr_ = r.windowAttr;
  cursorRow_ = r.cursorRow, cursorCol_ = r.cursorCol;
}

void ScreenKit::OpenWindow(Window& w) {
  auto it = windows_.find(w);
  if (it == windows_.end()) return;
  WindowRecord& r = it->second;
  if (r.open) {
    FocusWindow(w);
    return;
  }
  r.saved.clear();
  r.saved.reserve(static_cast<size_t>((r.y2 - r.y1 + 1) * (r.x2 - r.x1 + 1)));
  for (int y = r.y1; y <= r.y2; ++y)
    for (int x = r.x1; x <= r.x2; ++x) r.saved.push_back(At(y, x));
  if (r.framed) {
    for (int x = r.x1 + 1; x < r.x2; ++x) {
      CellAt(r.y1, x) = {Cp866Glyph(0xCD), r.frameAttr};
      CellAt(r.y2, x) = {Cp866Glyph(0xCD), r.frameAttr};
    }
    for (int y = r.y1 + 1; y < r.y2; ++y) {
      CellAt(y, r.x1) = {Cp866Glyph(0xB3), r.frameAttr};
      CellAt(y, r.x2) = {Cp866Glyph(0xB3), r.frameAttr};
    }
    CellAt(r.y1, r.x1) = {Cp866Glyph(0xD5), r.frameAttr};
    CellAt(r.y1, r.x2) = {Cp866Glyph(0xB8), r.frameAttr};
    CellAt(r.y2, r.x1) = {Cp866Glyph(0xD4), r.frameAttr};
    CellAt(r.y2, r.x2) = {Cp866Glyph(0xBE), r.frameAttr};
    const int width = r.x2 - r.x1 + 1;
    const std::string header = r.header.substr(0, static_cast<size_t>(width - 2));
    if (!header.empty()) {
      const int start = r.x1 + (width - static_cast<int>(header.size())) / 2;
      for (size_t i = 0; i < header.size(); ++i)
        CellAt(r.y1, start + static_cast<int>(i)) = {Cp866Glyph(static_cast<uint8_t>(header[i])),
                                                     r.headerAttr};
    }
  }
  const Area in = r.Inner();
  if (r.clearOnOpen)
    for (int y = in.top; y <= in.bottom; ++y)
      for (int x = in.left; x <= in.right; ++x) CellAt(y, x) = {' ', r.windowAttr};
  r.open = true;
  r.cursorRow = in.top, r.cursorCol = in.left;
  LeaveCurrent();
  BecomeCurrent(w);
  cursorShape_ = r.shape;
}

bool ScreenKit::WindowIsOpen(Window w) const {
  auto it = windows_.find(w);
  return it != windows_.end() && it->second.open;
}

bool ScreenKit::WindowCell(Window w, int row, int col, int& windowRow, int& windowCol) const {
  auto it = windows_.find(w);
  if (it == windows_.end() || !it->second.open) return false;
  const Area in = it->second.Inner();
  if (row < in.top || row > in.bottom || col < in.left || col > in.right) return false;
  windowRow = row - in.top + 1;
  windowCol = col - in.left + 1;
  return true;
}

void ScreenKit::FocusWindow(Window& w) {
  if (!WindowIsOpen(w)) {
    OpenWindow(w);
    return;
  }
  if (w == current_) {
    textAttr_ = windows_.at(w).windowAttr;
    return;
  }
  LeaveCurrent();
  BecomeCurrent(w);
}

void ScreenKit::CloseWindow(Window& w) {
  auto it = windows_.find(w);
  if (it == windows_.end()) {
    w = 0;
    return;
  }
  WindowRecord& r = it->second;
  if (r.open) {
    size_t i = 0;
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) CellAt(y, x) = r.saved[i++];
  }
  const bool wasCurrent = current_ == w;
  windows_.erase(it);
  std::erase(focus_, w);
  if (wasCurrent) {
    Window back = 0;
    if (!focus_.empty()) {
      back = focus_.back();
      focus_.pop_back();
    }
    BecomeCurrent(back);
  }
  w = 0;
}

void ScreenKit::PutText(std::string_view text, int row, int col, uint8_t attr) {
  if (row < 1 || col < 1) return;
  int index = (row - 1) * kScreenCols + (col - 1);
  for (char c : text) {
    if (index >= kScreenRows * kScreenCols) break;
    cells_[index++] = {Cp866Glyph(static_cast<uint8_t>(c)), attr};
  }
}

void ScreenKit::PutDrawn(const DrawnText& text, int row, int col, uint8_t attr) {
  if (row < 1 || col < 1) return;
  int index = (row - 1) * kScreenCols + (col - 1);
  for (const DrawnChar& c : text) {
    if (index + c.width > kScreenRows * kScreenCols) break;
    if (c.width == 2 && index % kScreenCols == kScreenCols - 1) break;  // no room for both halves
    cells_[index++] = {c.ch, attr, c.width == 2, MarksOf(c.marks)};
    if (c.width == 2) cells_[index++] = {kWideRight, attr};
  }
}

MarksId ScreenKit::MarksOf(const MarkList& marks) {
  if (const MarksId known = marks_.Find(marks); known != 0 || marks[0] == 0) return known;
  if (marks_.Size() >= marksRoom_) {
    std::vector<bool> live(marks_.Size() + 1, false);
    for (const Cell& c : cells_) live[c.marks] = true;
    for (const auto& [w, r] : windows_)
      for (const Cell& c : r.saved) live[c.marks] = true;
    const std::vector<MarksId> renumbered = marks_.KeepOnly(live);
    for (Cell& c : cells_) c.marks = renumbered[c.marks];
    for (auto& [w, r] : windows_)
      for (Cell& c : r.saved) c.marks = renumbered[c.marks];
    marksRoom_ = std::max(kMarksRoom, 2 * marks_.Size());
    ++renumbered_;
  }
  return marks_.Add(marks);
}

void ScreenKit::PutDrawnInWindow(const DrawnText& text, int row, int col, uint8_t attr) {
  const Area a = CurrentArea();
  PutDrawn(text, a.top + row - 1, a.left + col - 1, attr);
}

void ScreenKit::PutTextInWindow(std::string_view text, int row, int col, uint8_t attr) {
  const Area a = CurrentArea();
  PutText(text, a.top + row - 1, a.left + col - 1, attr);
}

void ScreenKit::ClearWindowArea() {
  const Area a = CurrentArea();
  for (int y = a.top; y <= a.bottom; ++y)
    for (int x = a.left; x <= a.right; ++x) CellAt(y, x) = {' ', textAttr_};
  cursorRow_ = a.top, cursorCol_ = a.left;
}

void ScreenKit::ResetTextScreen() {
  cells_.fill(Cell{' ', 0x07});
  dac_.Reset();
  current_ = 0;
  focus_.clear();
  textAttr_ = 0x07;
  cursorRow_ = cursorCol_ = 1;
  cursorShape_ = CursorShape::kUnderline;
}

void ScreenKit::ScrollArea(const Area& a) {
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x <= a.right; ++x) CellAt(y, x) = At(y + 1, x);
  for (int x = a.left; x <= a.right; ++x) CellAt(a.bottom, x) = {' ', textAttr_};
}

void ScreenKit::WriteStandardOutput(std::string_view text) {
  const Area a = CurrentArea();
  cursorRow_ = std::clamp(cursorRow_, a.top, a.bottom);
  cursorCol_ = std::clamp(cursorCol_, a.left, a.right + 1);
  auto newLine = [&] {
    if (cursorRow_ == a.bottom)
      ScrollArea(a);
    else
      ++cursorRow_;
  };
  for (char c : text) {
    switch (c) {
      case '\r': cursorCol_ = a.left; break;
      case '\n': newLine(); break;
      case '\b':
        if (cursorCol_ > a.left) --cursorCol_;
        break;
      case '\a': break;
      default:
        if (cursorCol_ > a.right) {
          cursorCol_ = a.left;
          newLine();
        }
        CellAt(cursorRow_, cursorCol_++) = {Cp866Glyph(static_cast<uint8_t>(c)), textAttr_};
    }
  }
}

void ScreenKit::FetchInput(int timeoutMs, int wakeFd) {
  if (wakeFd >= 0)
    keys_.FetchOrWake(queue_, timeoutMs, wakeFd);
  else
    keys_.Fetch(queue_, timeoutMs);
  MouseEvent e;
  if (!queue_.Empty() || mouse_ || !keys_.TakeMouse(e)) return;
  if (e.action == MouseEvent::Action::kPress) {
    // The second press of the same button on the same cell, soon after the first, is a double
    // click; a third press starts counting again.
    const std::optional<MouseEvent>& last = lastPress_;
    e.doubleClick = last && last->button == e.button && last->row == e.row && last->col == e.col &&
                    e.timeMs - last->timeMs <= kDoubleClickMs && e.timeMs >= last->timeMs;
    lastPress_.reset();
    if (!e.doubleClick) lastPress_ = e;
  }
  mouse_ = e;
}

void ScreenKit::PresentUnlessInputWaits() {
  // Keys that came together (a paste) are all taken before the screen is sent: one frame for
  // them, not one each.
  if (!keys_.InputWaiting()) Present();
}

bool ScreenKit::KeyWaiting(const std::function<int()>& wake) {
  if (pendingScan_ >= 0 || !queue_.Empty()) return true;
  if (mouse_) return false;
  PresentUnlessInputWaits();
  FetchInput(clock_.MsToNextSecond(), wake ? wake() : -1);
  return !queue_.Empty();
}

bool ScreenKit::TakeMouse(MouseEvent& event) {
  if (!mouse_) return false;
  event = *mouse_;
  mouse_.reset();
  return true;
}

bool ScreenKit::WaitInput(MouseEvent& event) {
  for (;;) {
    if (pendingScan_ >= 0 || !queue_.Empty()) return false;
    if (TakeMouse(event)) return true;
    PresentUnlessInputWaits();
    FetchInput(-1);
  }
}

uint8_t ScreenKit::GetKey() {
  if (pendingScan_ >= 0) {
    const auto scan = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  uint16_t key;
  do {
    MouseEvent passedOver;
    while (WaitInput(passedOver)) {
    }
    key = queue_.Pop(typed_);
  } while (key == kKeyTypedOnly && !textInput_);
  if (key == kCtrlBreak && !breakAsKey_) {
    WriteStandardOutput("^C\r\n");
    Present();
    throw ProgramExit{255, ""};
  }
  const auto ch = static_cast<uint8_t>(key & 0xFF);
  if (ch != 0) return ch;
  pendingScan_ = key >> 8;
  return 0;
}

void ScreenKit::StuffKey(uint16_t key) { queue_.Push(key); }

void ScreenKit::DiscardTypedKeys() {
  pendingScan_ = -1;
  mouse_.reset();
  MouseEvent passedOver;  // mouse events typed ahead go too
  do {
    queue_.Clear();
    keys_.Fetch(queue_, 0);
  } while (!queue_.Empty() || keys_.TakeMouse(passedOver));
}

bool ScreenKit::WaitKeyOrClick(uint8_t& key, MouseEvent& click) {
  while (WaitInput(click))
    if (click.IsClick()) {
      key = 0;
      return true;
    }
  const uint8_t c = GetKey();
  key = c != 0 ? c : GetKey();
  return false;
}

uint8_t ScreenKit::WaitKey() {
  uint8_t key = 0;
  MouseEvent click;
  WaitKeyOrClick(key, click);
  return key;
}

void ScreenKit::WaitMs(int ms) {
  Present();
  clock_.SleepMs(ms);
}

bool ScreenKit::IsBrokenHalf(int row, int col) const {
  const Cell& c = At(row, col);
  if (c.wide) return col == kScreenCols || At(row, col + 1).ch != kWideRight;
  return c.ch == kWideRight && (col == 1 || !At(row, col - 1).wide);
}

std::string ScreenKit::TextAt(int row, int col, int len) const {
  std::string out;
  for (int i = 0; i < len && col + i <= kScreenCols; ++i) {
    const Cell& c = At(row, col + i);
    if (IsBrokenHalf(row, col + i)) {
      out += ' ';
    } else if (c.ch != kWideRight) {
      AppendUtf8(out, c.ch);
      for (const char32_t mark : marks_.Of(c.marks))
        if (mark != 0) AppendUtf8(out, mark);
    }
  }
  return out;
}

}  // namespace zelkor
