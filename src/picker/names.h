// How names and paths are drawn: converted to CP866 and cut to the room they have.
#pragma once

#include <string>
#include <string_view>

#include "base/fit_name.h"

namespace zelkor {

// The widest a name may be drawn in a listing column.
inline constexpr size_t kNameColumnWidth = 17;
// A name as the listing draws it: CP866, cut to its column with '~', the extension left in sight.
std::string ListedName(std::string_view name);
// The listed name padded with blanks to 13 cells, the width of the bar.
std::string PaddedName(std::string_view name);

}  // namespace zelkor
