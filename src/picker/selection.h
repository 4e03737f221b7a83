// The marks: marking and unmarking, the right-hand window, and the list file zelkor.dlo.
#pragma once

#include <string_view>

#include "program/next.h"

namespace zelkor {

struct Program;

// The first slot holding exactly path, or 0.
int IsMarked(const Program& p, std::string_view path);
// Removes slot k and redraws the right-hand window.
void RemoveSelected(Program& p, int k);
// Redraws the right-hand window: the first 17 marked paths, long ones cut at the front.
void DrawSelection(Program& p);
// The slot of the path that DrawSelection shows at (row, col) inside RightWindow, or 0.
int SelectedPathAt(const Program& p, int row, int col);
// Marks entry e, or unmarks it, as Space does on the entry under the bar, and redraws the right
// window; false when nothing was done (".." takes no mark, a path too long was refused).
bool MarkOrUnmark(Program& p, int e);
// The error pop-up for a list file that is missing or cannot be read.
void ShowListFileError(Program& p);

Next ToggleMark(Program& p);      // Space, Ins
Next MarkAll(Program& p);         // '+'
Next UnmarkAll(Program& p);       // '-'
Next ClearSelection(Program& p);  // F8
Next SaveList(Program& p);        // F2
Next LoadList(Program& p);        // F4

}  // namespace zelkor
