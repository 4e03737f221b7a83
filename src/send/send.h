// Sending the marked files to a node through attach.exe, the flavour flags, and the flag file.
#pragma once

#include <string>

#include "program/next.h"

namespace zelkor {

struct Program;

Next SendSelection(Program& p);    // F5, F6
Next ToggleHold(Program& p);       // Alt+H
Next ToggleImmediate(Program& p);  // Alt+I
void DrawFlavourIndicator(Program& p);
// Leaves the empty file repack.t-m in FLAG_DIR when files are still marked.
void WriteRepackFlag(Program& p);

// " -i" for Immediate, then " -h" for Hold.
std::string BuildAttachOptions(bool immediate, bool hold);
// The command line that attaches one path.
std::string AttachCommand(const Program& p, const std::string& path);
// The address prompt's initial text: ADDRESS up to its first '/', at most 15 characters, and '/'.
std::string AddressPromptText(const std::string& address);

}  // namespace zelkor
