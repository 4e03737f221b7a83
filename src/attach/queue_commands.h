// attach.exe --list and --remove: what waits in the outbound, read and changed by the same code
// as Zelkor's Alt+O.
#pragma once

#include <string>
#include <vector>

#include "attach/privilege.h"

namespace zelkor {

// Runs "--list [ADDRESS]" or "--remove ADDRESS LINE" (option is "--list" or "--remove", operands
// the words after it) with the attach.ini in effect, for the caller privilege names; returns the
// exit code. --list says of each line whose it is ("yours", "other" or "unknown"); --remove takes
// the line as --list prints it ("^path" too) or the path it names.
int QueueCommand(const std::string& option, const std::vector<std::string>& operands,
                 const std::string& attachIni, const Privilege& privilege);

}  // namespace zelkor
