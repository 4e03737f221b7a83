#include "picker/names.h"

#include "base/cp866.h"

namespace zelkor {

std::string ListedName(std::string_view name) { return FitName(Utf8ToCp866(name), kNameColumnWidth); }

std::string PaddedName(std::string_view name) {
  std::string padded = ListedName(name);
  if (padded.size() < 13) padded.resize(13, ' ');
  return padded;
}

}  // namespace zelkor
