#include "terminal/terminfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Last: terminfo's header defines macros with common names (lines, columns).
#include <term.h>

namespace zelkor {
namespace {

// Loads the terminal's terminfo entry once; false when there is none.
bool LoadTerminfo() {
  static const bool loaded = [] {
    int err = 0;
    return setupterm(nullptr, -1, &err) == 0;
  }();
  return loaded;
}

}  // namespace

std::string TerminfoString(const char* name) {
  if (!LoadTerminfo()) return {};
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool TerminfoFlag(const char* name) { return LoadTerminfo() && tigetflag(const_cast<char*>(name)) > 0; }

TerminalFamily FamilyOfEnvironment() {
  const char* term = std::getenv("TERM");
  return FamilyOfTerm(term != nullptr ? term : "");
}

namespace {

bool StartsWith(const char* value, const char* prefix) {
  return value != nullptr && std::strncmp(value, prefix, std::strlen(prefix)) == 0;
}

bool Is(const char* value, const char* what) { return value != nullptr && std::strcmp(value, what) == 0; }

// A version "3.5a" as 305: major * 100 + minor; 0 when there is none.
int VersionOf(const char* value) {
  if (value == nullptr) return 0;
  int major = 0, minor = 0;
  if (std::sscanf(value, "%d.%d", &major, &minor) < 1) return 0;
  return major * 100 + minor;
}

}  // namespace

bool UnderGnuScreen(const Environment& env) {
  if (env("STY") != nullptr) return true;
  const char* term = env("TERM");
  return (Is(term, "screen") || StartsWith(term, "screen-") || StartsWith(term, "screen.")) &&
         env("TMUX") == nullptr && !Is(env("TERM_PROGRAM"), "tmux");
}

bool KnownToRepeat(const Environment& env) {
  if (UnderGnuScreen(env)) return false;
  const char* term = env("TERM");
  // Inside tmux: only a tmux that repeats every glyph right (3.5 on; 3.3a repeats a line glyph
  // as something else, so frames vanish).
  if (env("TMUX") != nullptr || env("TMUX_PANE") != nullptr || Is(env("TERM_PROGRAM"), "tmux") ||
      StartsWith(term, "tmux"))
    return Is(env("TERM_PROGRAM"), "tmux") && VersionOf(env("TERM_PROGRAM_VERSION")) >= 305;
  // VTE from 0.52 (VTE_VERSION 5200), where REP came in.
  const char* vte = env("VTE_VERSION");
  return env("XTERM_VERSION") != nullptr || (vte != nullptr && std::atoi(vte) >= 5200) ||
         env("KITTY_WINDOW_ID") != nullptr || Is(term, "xterm-kitty") || StartsWith(term, "foot") ||
         env("ALACRITTY_WINDOW_ID") != nullptr || env("ALACRITTY_SOCKET") != nullptr || Is(term, "alacritty");
}

bool JoinsModifiers(const Environment& env) {
  const char* term = env("TERM");
  if (UnderGnuScreen(env) || env("TMUX") != nullptr || env("TMUX_PANE") != nullptr ||
      Is(env("TERM_PROGRAM"), "tmux") || StartsWith(term, "tmux") || StartsWith(term, "screen"))
    return false;
  return Is(term, "xterm-kitty") || env("KITTY_WINDOW_ID") != nullptr || Is(env("TERM_PROGRAM"), "WezTerm");
}

ColourMode DetectColourMode() {
  if (UnderGnuScreen(std::getenv)) return ColourMode::k16;
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourMode::kTrueColour;
  if (!LoadTerminfo()) return ColourMode::k16;
  if (TerminfoFlag("RGB") || TerminfoFlag("Tc")) return ColourMode::kTrueColour;
  const int colours = tigetnum(const_cast<char*>("colors"));
  if (colours >= 256) return ColourMode::k256;
  if (colours >= 16) return ColourMode::k16;
  return ColourMode::k8;
}

TerminalTraits DetectTraits(const std::string& codeset) {
  TerminalTraits t;
  const bool linuxConsole = FamilyOfEnvironment() == TerminalFamily::kLinux;
  // NCURSES_NO_UTF8_ACS says the line-drawing set does not reach the terminal (xterm sets it
  // when it runs a program through luit, which drops the switch to that set).
  const LineDrawing drawing = std::getenv("NCURSES_NO_UTF8_ACS") != nullptr
                                  ? LineDrawing{}
                                  : LineDrawing{TerminfoString("acsc"), TerminfoString("smacs"),
                                                TerminfoString("rmacs"), TerminfoString("enacs")};
  t.charset = TerminalCharset::For(codeset, drawing, linuxConsole);
  // Auto margins are switched off at start where the terminal can; elsewhere the last cell
  // goes in the way ncurses puts it there.
  if (!LoadTerminfo() || !TerminfoFlag("am") || !TerminfoString("rmam").empty()) {
    t.bottomRight = BottomRight::kDirect;
  } else if (!TerminfoString("smir").empty() && !TerminfoString("rmir").empty()) {
    t.bottomRight = BottomRight::kInsert;
    t.insertOn = TerminfoString("smir");
    t.insertOff = TerminfoString("rmir");
  } else if (!TerminfoString("ich1").empty()) {
    t.bottomRight = BottomRight::kInsert;
    t.insertOn = TerminfoString("ich1");
  } else {
    t.bottomRight = BottomRight::kSkip;
  }
  // xterm, VTE and tmux name OSC 12 in terminfo (Cs); urxvt takes it without saying so. The Linux
  // console would read it as a palette change.
  t.cursorColour = !linuxConsole && (!TerminfoString("Cs").empty() || std::getenv("VTE_VERSION") != nullptr ||
                                     FamilyOfEnvironment() == TerminalFamily::kRxvt);
  // REP, only as xterm's and VTE's entries give it (the glyph, one byte, so ours is sent by us;
  // then ESC [ n-1 b), and only to a terminal known to draw it: a terminfo entry chosen by TERM
  // may claim it for a terminal that mangles it (tmux before 3.5 draws a frame line's glyph as
  // something else; GNU screen none at all).
  t.repeat = TerminfoString("rep") == "%p1%c\x1b[%p2%{1}%-%db" && KnownToRepeat(std::getenv);
  t.modifiersJoin = JoinsModifiers(std::getenv);
  return t;
}

}  // namespace zelkor
