// How names are drawn in the listing: as the file system spells them, cut to the room they have.
#pragma once

#include <string_view>

#include "base/spelling.h"

namespace zelkor {

class ScreenKit;

// The widest a name may be drawn in a listing column, in cells.
inline constexpr int kNameColumnWidth = 17;
// A name as the listing draws it: decoded, cut to its column with '~', the extension left in
// sight.
DrawnText ListedName(const ScreenKit& kit, std::string_view name);
// The listed name padded with blanks to 13 cells, the width of the bar.
DrawnText PaddedName(const ScreenKit& kit, std::string_view name);

}  // namespace zelkor
