#include "picker/names.h"

#include "screen/screen_kit.h"

namespace zelkor {

DrawnText ListedName(const ScreenKit& kit, std::string_view name) {
  return FitDrawn(kit.Spell(name), kNameColumnWidth);
}

DrawnText PaddedName(const ScreenKit& kit, std::string_view name) {
  DrawnText padded = ListedName(kit, name);
  PadDrawn(padded, 13);
  return padded;
}

}  // namespace zelkor
