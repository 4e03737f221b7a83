// Outside programs started from the picker: the viewer and the operator's commands.
#pragma once

#include "program/next.h"

namespace zelkor {

struct Program;

Next ViewEntry(Program& p);         // F3
Next CommandPrompt(Program& p);     // F9
Next CommandWithEntry(Program& p);  // Ctrl+Enter, Ctrl+J

}  // namespace zelkor
