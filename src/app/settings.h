// The settings file zelkor.ini: beside a portable program, in the configuration directory of an
// installed one.
#pragma once

#include <cstdint>
#include <string>

namespace zelkor {

struct Program;

// Reads the settings file in effect (p.frame.files.settings) once; the first bad line is reported
// and ends the reading.
// Afterwards OUTDIR, TEMP and FLAG_DIR, when not empty, end in '/'.
void LoadSettings(Program& p);

// Shows "Неверный параметр в N строке FILE" for a second, then clears the screen.
void ReportBadSetting(Program& p, unsigned lineNumber, const std::string& fileName);

}  // namespace zelkor
