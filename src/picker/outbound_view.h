// Alt+O: what waits in the outbound for the destination address (for every node when there is
// none), and Del to take a file out of its flow file.
#pragma once

#include "program/next.h"

namespace zelkor {

struct Program;

Next ShowOutbound(Program& p);  // Alt+O

}  // namespace zelkor
