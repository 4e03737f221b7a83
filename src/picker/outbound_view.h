// Alt+O: what waits in the outbound for the destination address (for every node when there is
// none), and Del to take a file out of its flow file.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/next.h"

namespace zelkor {

struct Program;

Next ShowOutbound(Program& p);  // Alt+O

// Whether path waits in the outbound for the destination address already (it would go twice).
// The queue is read the first time it is asked for, and again after Alt+O.
bool IsQueued(Program& p, std::string_view path);
// How "Выбранные файлы" shows such a path: a check mark before it and another colour.
inline constexpr char kQueuedMark[] = "\xFB";  // √ in code page 866
inline constexpr uint8_t kQueuedAttr = 0x1A;

}  // namespace zelkor
