// The picker: the interactive screen with the listing, the marks and the keys.
#pragma once

#include <cstdint>

#include "program/next.h"

namespace zelkor {

struct Program;
struct MouseEvent;

// One call: sets the screen up on the first call, then handles the keys that wait. Start-up
// calls it again and again while program.picker.active stays true.
void Picker(Program& p);

// The KeyCode of a keystroke read with GetKey: the character, or the scan code minus 86.
uint8_t ReadKeyCode(Program& p);
// Runs the key table's row for a KeyCode, as the key would.
Next DispatchKeyCode(Program& p, uint8_t code);
// What the mouse does in the picker (picker_mouse.cpp).
Next HandleMouse(Program& p, const MouseEvent& event);

// Draws the listing and the current-directory line, and places the keystroke that makes the
// next poll draw the bar.
void RedrawListing(Program& p);
// Blanks the status line, shows the cursor and lets the picker's loop end.
void EndPicker(Program& p);

// Key handlers of the picker's own.
Next MoveDown(Program& p);
Next MoveUp(Program& p);
Next MoveLeft(Program& p);
Next MoveRight(Program& p);
Next MoveHome(Program& p);
Next MoveEnd(Program& p);
Next ShowKeyHelp(Program& p);
Next LeavePicker(Program& p);

// Where entry e of the listing stands inside LeftWindow; false when it is not on the page.
bool EntryPlace(const Program& p, int e, int& row, int& col);
// The entry shown at (row, col) inside LeftWindow, its name's column and the blanks after it
// (not the separator); 0 when no entry stands there.
int EntryAt(const Program& p, int row, int col);

}  // namespace zelkor
