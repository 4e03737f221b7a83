// What the locale, the environment and the terminal's terminfo entry say of the terminal.
#pragma once

#include <functional>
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

// The charset (the locale's, codeset) and line-drawing set, how the bottom-right cell can be
// drawn, whether the terminal takes a cursor colour and repeats glyphs.
TerminalTraits DetectTraits(const std::string& codeset);

// The colour mode the environment asks for: under GNU screen the 16 ANSI colours; else
// COLORTERM truecolor/24bit or terminfo RGB/Tc give 24-bit; 256 colours; 16; else 8.
ColourMode DetectColourMode();

// An environment variable's value, or null: getenv in the program, a table in tests.
using Environment = std::function<const char*(const char*)>;

// Whether the program runs under GNU screen: STY is set, or TERM is screen or screen-* outside
// tmux (sudo and ssh keep TERM but not STY). screen shows the 16 ANSI colours right on any
// outer terminal, where 256-colour indices or 24-bit colours reach one that cannot show them.
bool UnderGnuScreen(const Environment& env);

// Whether the terminal is one known to draw REP (ESC [ n b, the glyph before it repeated) right
// for any glyph, by what the environment says of it, without asking it (a question would cost a
// round trip before the first frame): xterm (XTERM_VERSION), a VTE terminal (VTE_VERSION),
// kitty, foot, alacritty; inside tmux only from 3.5 (TERM_PROGRAM_VERSION), and never inside GNU
// screen. TERM alone (xterm-256color is set by hand inside tmux, after sudo, env -i or ssh from
// a pane) says nothing.
bool KnownToRepeat(const Environment& env);

// Whether the terminal draws a pictograph and its skin tone as one cluster of two cells, by what
// the environment says of it: kitty and WezTerm do, outside tmux and GNU screen (which lay out
// cells of their own); elsewhere each takes cells of its own.
bool JoinsModifiers(const Environment& env);

}  // namespace zelkor
