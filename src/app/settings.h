// The settings file zelkor.ini in the program's directory.
#pragma once

#include <cstdint>
#include <string>

namespace zelkor {

struct Program;

// Reads HomeDir + "zelkor.ini" once; the first bad line is reported and ends the reading.
// Afterwards OUTDIR, TEMP and FLAG_DIR, when not empty, end in '/'.
void LoadSettings(Program& p);

// Key: the line up to its first blank or tab, control characters left out (empty when the line
// starts with a blank). Value: the rest, cut before its first ';', control characters left out,
// blanks and tabs around it dropped; the blanks inside it stay.
void SplitSettingLine(const std::string& line, std::string& key, std::string& value);

// Shows "Неверный параметр в N строке zelkor.ini" for a second, then clears the screen.
void ReportBadSetting(Program& p, unsigned lineNumber);

}  // namespace zelkor
