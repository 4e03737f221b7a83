// The marks: marking and unmarking, the right-hand window, and the list file zelkor.dlo.
#pragma once

#include <string_view>

#include "picker/picker.h"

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

// A message pop-up in the error colours with up to two lines; waits for a key.
void ShowErrorPopup(Program& p, std::string_view line1Utf8, std::string_view line2Utf8 = {});

}  // namespace zelkor
