// Start-up, the outer loop and shutdown.
#pragma once

#include <string>
#include <vector>

#include "base/version.h"

namespace zelkor {

struct Program;

// The directory part of argument 0: up to and including its last '/', provided that is not the
// first character; otherwise empty.
std::string HomeDirFromArg0(const std::string& arg0);

// Runs the whole program: start-up, the picker until it ends, shutdown. args[0] is the
// program's own path, args[1] (optional) the destination address. Returns the exit code; a
// Ctrl+Break or a run-time error leaves by ProgramExit instead.
int RunZelkor(Program& p, const std::vector<std::string>& args);

// The steps before the picker runs, and the steps after it; RunZelkor calls both.
void StartUp(Program& p, const std::vector<std::string>& args);
// Closes the screen, leaves the flag file when files are still marked, returns to the program's
// directory; returns the exit code (0).
int ShutDown(Program& p);

}  // namespace zelkor
