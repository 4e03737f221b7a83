// What the mouse does in the picker. Every action is one a key already has (the bar's moves,
// Enter, Space, Alt+H, Alt+I), taken on the entry or the place under the pointer, so the mouse
// adds no state of its own and changes nothing a key does.
#include <string>

#include "picker/listing.h"
#include "picker/picker.h"
#include "picker/selection.h"
#include "program/program.h"
#include "screen/keystrokes.h"
#include "send/send.h"

namespace zelkor {
namespace {

using Action = MouseEvent::Action;
using Button = MouseEvent::Button;

constexpr int kWheelEntries = 3;

// The listing's entry under the pointer, or 0.
int EntryUnder(const Program& p, const MouseEvent& m) {
  int row, col;
  if (!p.kit.WindowCell(p.picker.leftWindow, m.row, m.col, row, col)) return 0;
  return EntryAt(p, row, col);
}

// The slot of the marked path under the pointer, or 0.
int SelectedPathUnder(const Program& p, const MouseEvent& m) {
  int row, col;
  if (!p.kit.WindowCell(p.picker.rightWindow, m.row, m.col, row, col)) return 0;
  return SelectedPathAt(p, row, col);
}

// The key that the flavour indicator's place under the pointer stands for, or 0.
uint16_t FlavourKeyUnder(const MouseEvent& m) {
  if (m.row != kFlavourRow) return 0;
  if (m.col >= kHoldCol && m.col < kHoldCol + kFlavourCells) return kKeyAltH;
  if (m.col >= kImmediateCol && m.col < kImmediateCol + kFlavourCells) return kKeyAltI;
  return 0;
}

// A move repeated: the picker redraws when any step scrolled, draws the bar when any step
// moved, and only polls on when none did (Down on the last entry).
Next Repeat(Program& p, Handler step, int times) {
  Next result = Next::kPoll;
  for (int i = 0; i < times; ++i) {
    const Next n = step(p);
    if (n == Next::kRedraw || n == Next::kReload)
      result = Next::kRedraw;
    else if (n == Next::kAfterKey && result == Next::kPoll)
      result = Next::kAfterKey;
  }
  return result;
}

Next LeftClick(Program& p, const MouseEvent& m) {
  if (const int e = EntryUnder(p, m); e != 0) {
    if (m.doubleClick && e == p.picker.cursorIndex) return DispatchKeyCode(p, KeyCodeOf(kKeyEnter));
    p.picker.cursorIndex = e;
    return Next::kAfterKey;
  }
  if (const int k = SelectedPathUnder(p, m); k != 0)
    return GoToPath(p, std::string(p.selection.list.Path(k)));
  if (const uint16_t key = FlavourKeyUnder(m); key != 0) return DispatchKeyCode(p, KeyCodeOf(key));
  return Next::kPoll;
}

}  // namespace

Next HandleMouse(Program& p, const MouseEvent& m) {
  switch (m.action) {
    case Action::kWheelDown: return Repeat(p, MoveDown, kWheelEntries);
    case Action::kWheelUp: return Repeat(p, MoveUp, kWheelEntries);
    case Action::kDrag:
      // Dragging with the left button held carries the bar along.
      if (m.button == Button::kLeft && !m.ctrl)
        if (const int e = EntryUnder(p, m); e != 0) {
          p.picker.cursorIndex = e;
          return Next::kAfterKey;
        }
      return Next::kPoll;
    case Action::kRelease: return Next::kPoll;
    case Action::kPress: break;
  }
  const bool mark = m.button == Button::kRight || (m.button == Button::kLeft && m.ctrl);
  if (mark) {
    const int e = EntryUnder(p, m);
    if (e == 0) return Next::kPoll;
    // The entry's colour changes where the bar is not: the listing is drawn again.
    return MarkOrUnmark(p, e) ? Next::kRedraw : Next::kAfterKey;
  }
  if (m.button == Button::kLeft) return LeftClick(p, m);
  return Next::kPoll;
}

}  // namespace zelkor
