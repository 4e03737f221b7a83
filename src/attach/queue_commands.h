// attach.exe --list and --remove: what waits in the outbound, read and changed by the same code
// as Zelkor's Alt+O.
#pragma once

#include <string>
#include <vector>

namespace zelkor {

// Runs "--list [ADDRESS]" or "--remove ADDRESS PATH" (option is "--list" or "--remove", operands
// the words after it) with the attach.ini in effect; returns the exit code.
int QueueCommand(const std::string& option, const std::vector<std::string>& operands,
                 const std::string& attachIni);

}  // namespace zelkor
