#include "base/fit_name.h"

namespace zelkor {

std::string FitName(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  const size_t dot = text.find_last_of('.');
  const size_t extension = dot == std::string_view::npos || dot == 0 ? 0 : text.size() - dot;
  if (extension > 0 && extension + 2 <= width / 2 + 1) {
    const size_t stem = width - extension - 1;
    return std::string(text.substr(0, stem)) + "~" + std::string(text.substr(dot));
  }
  return std::string(text.substr(0, width - 1)) + "~";
}

}  // namespace zelkor
