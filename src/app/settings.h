// The settings file zelkor.ini: beside a portable program, in the configuration directory of an
// installed one.
#pragma once

#include <cstdint>
#include <string>

namespace zelkor {

struct Program;

// Reads the settings file in effect (p.frame.files.settings) once; the first bad line is reported
// and ends the reading.
// Afterwards OUTDIR, TEMP and FLAG_DIR, when not empty, end in '/'; VIEWER not set (or set
// empty) stays empty, and F3 runs p.frame.defaultViewer (ViewerCommand).
void LoadSettings(Program& p);

// What F3 runs when zelkor.ini sets no VIEWER: PAGER when set and not empty, else Debian's
// sensible-pager when it is on the PATH, else less.
std::string DefaultViewer(const char* pager, bool sensiblePagerOnPath);

// Shows "Неверный параметр в N строке FILE" for a second, then clears the screen.
void ReportBadSetting(Program& p, unsigned lineNumber, const std::string& fileName);

}  // namespace zelkor
