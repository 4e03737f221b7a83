// Cutting CP866 text to the cells it has, the way the program marks a cut.
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

// Fits CP866 text into width cells: cut with '~', keeping the extension when it has one.
std::string FitName(std::string_view cp866, size_t width);

}  // namespace zelkor
