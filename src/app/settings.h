// The settings file zelkor.ini in the program's directory.
#pragma once

#include <cstdint>
#include <string>

namespace zelkor {

struct Program;

// Reads HomeDir + "zelkor.ini" once; the first bad line is reported and ends the reading.
// Afterwards OUTDIR, TEMP and FLAG_DIR, when not empty, end in '/'.
void LoadSettings(Program& p);

// Shows "Неверный параметр в N строке zelkor.ini" for a second, then clears the screen.
void ReportBadSetting(Program& p, unsigned lineNumber);

}  // namespace zelkor
