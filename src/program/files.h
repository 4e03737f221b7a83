// Where the program keeps its own files: the list file and the send's log, side by side.
#pragma once

#include <string>

#include "program/program.h"

namespace zelkor {

// The list file, zelkor.dlo.
inline std::string ListFilePath(const Program& p) { return p.frame.homeDir + "zelkor.dlo"; }
// The log of failed attaches, zelkor.log, beside the list file.
inline std::string LogFilePath(const Program& p) { return p.frame.homeDir + "zelkor.log"; }

}  // namespace zelkor
