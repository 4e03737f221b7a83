// The picker: the interactive screen with the listing, the marks and the keys.
#pragma once

#include <cstdint>

#include "program/next.h"

namespace zelkor {

struct Program;

// One call: sets the screen up on the first call, then handles the keys that wait. Start-up
// calls it again and again while program.picker.active stays true.
void Picker(Program& p);

// The KeyCode of a keystroke read with GetKey: the character, or the scan code minus 86.
uint8_t ReadKeyCode(Program& p);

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

}  // namespace zelkor
