// Where the program keeps its own files: the list file and the send's log, side by side (where
// start-up placed them: beside the program, or in the user's state directory).
#pragma once

#include <string>

#include "program/program.h"

namespace zelkor {

// The list file, zelkor.dlo.
inline const std::string& ListFilePath(const Program& p) { return p.frame.files.list; }
// The log of failed attaches, zelkor.log, beside the list file.
inline const std::string& LogFilePath(const Program& p) { return p.frame.files.log; }

}  // namespace zelkor
