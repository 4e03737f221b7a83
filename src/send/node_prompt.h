// What the address prompt knows of the nodes: the row under the field and the node list.
#pragma once

#include "screen/line_editor.h"

namespace zelkor {

struct Program;

// The scan code of the key that opens the node list in the address prompt: Down, which the line
// editor has no use for.
inline constexpr uint8_t kNodeListScan = 0x50;

// Gives the address prompt's field its node row and its node list, when a nodelist is set or
// binkd's configuration has node lines; otherwise leaves the field as it is. Reads both the first
// time it is called.
void AddNodeHelp(Program& p, EditLineField& field);

}  // namespace zelkor
