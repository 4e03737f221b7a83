// Mouse reports as terminals send them: the SGR form (ESC [ < b ; x ; y M, or m for a release)
// and the old X10 form (ESC [ M and three bytes, each 32 more than its value).
#pragma once

#include <cstddef>
#include <string_view>

#include "screen/mouse.h"

namespace zelkor {

inline constexpr size_t kNotMouseReport = static_cast<size_t>(-1);

// Decodes the mouse report at the front of buf. Returns the bytes it takes; 0 when buf holds only
// the start of one (the rest is still to come; with final, the input ends there and the start is
// taken whole, meaning nothing); kNotMouseReport when buf does not start with one. has tells
// whether the report is an event the program uses (a press, release or drag of the left, middle
// or right button, or the vertical wheel); others (further buttons, the horizontal wheel, motion
// without a button) and broken reports are taken whole and leave has false. A report is never
// taken in part, so a report cut between two reads never turns into keys. Without x10, ESC [ M
// is left to the key decoder (st sends it for Ctrl+Del, and reports the mouse in SGR form only).
size_t DecodeMouseReport(std::string_view buf, bool final, bool x10, MouseEvent& event, bool& has);

}  // namespace zelkor
