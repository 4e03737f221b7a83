// What the locale, the environment and the terminal's terminfo entry say of the terminal.
#pragma once

#include <string>

#include "terminal/key_decoder.h"
#include "terminal/terminal_writer.h"

namespace zelkor {

// A terminfo string without its padding ($<5>); empty when the terminal lacks it or has no entry.
std::string TerminfoString(const char* name);
// A terminfo flag; false without an entry.
bool TerminfoFlag(const char* name);
// The family TERM names, for the sequences only some terminals know.
TerminalFamily FamilyOfEnvironment();

// The charset and line-drawing set, how the bottom-right cell can be drawn, whether the terminal
// takes a cursor colour and repeats glyphs.
TerminalTraits DetectTraits();

// The colour mode the environment asks for: COLORTERM truecolor/24bit or terminfo RGB/Tc give
// 24-bit; 256 colours; 16; else 8.
ColourMode DetectColourMode();

}  // namespace zelkor
