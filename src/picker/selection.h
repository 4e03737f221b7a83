// The marks: marking and unmarking, the right-hand window, and the list file zelkor.dlo.
#pragma once

#include <string_view>

#include "program/next.h"

namespace zelkor {

struct Program;

// The first slot holding exactly path, or 0.
int IsMarked(const Program& p, std::string_view path);
void RemoveSelected(Program& p, int k);
void DrawSelection(Program& p);
void ShowListFileError(Program& p);

Next ToggleMark(Program& p);      // Space, Ins
Next MarkAll(Program& p);         // '+'
Next UnmarkAll(Program& p);       // '-'
Next ClearSelection(Program& p);  // F8
Next SaveList(Program& p);        // F2
Next LoadList(Program& p);        // F4

}  // namespace zelkor
