// A framed pop-up list with a bar: the node list of the address prompt and the outbound's queue.
// Up, Down, PgUp, PgDn, Home and End move the bar, Enter takes the line under it, Esc closes. The
// mouse does what it does elsewhere: a click moves the bar, a double click is Enter, the wheel
// moves three lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "base/spelling.h"
#include "screen/screen_kit.h"

namespace zelkor {

struct ListPopup {
  WindowSpec shape;
  int footerRows = 0;                                      // rows under the list kept for footer
  std::function<int()> count;                              // lines in the list now
  std::function<DrawnText(int index, size_t cells)> line;  // at most cells
  std::function<void(int firstFooterRow)> footer;          // draws the footer (window rows)
  uint8_t lineAttr = 0x1F, barAttr = 0x3F;
  // A key the list has no use for (a keystroke word) on the line under the bar (-1 in an empty
  // list). May be empty.
  std::function<void(uint16_t key, int index)> key;
};

// The window of a pop-up list at these corners, in the colours every pop-up list has.
inline WindowSpec ListPopupShape(int left, int top, int right, int bottom, std::string header) {
  return {.left = left,
          .top = top,
          .right = right,
          .bottom = bottom,
          .windowAttr = 0x1E,
          .frameAttr = 0x1B,
          .headerAttr = 0x5F,
          .header = std::move(header)};
}

// Opens w, runs the list from line bar and closes w; the index taken with Enter, or -1 after Esc.
int RunListPopup(ScreenKit& kit, Window& w, const ListPopup& list, int bar = 0);

}  // namespace zelkor
