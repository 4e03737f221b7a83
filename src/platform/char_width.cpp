#include "platform/char_width.h"

#include <locale.h>
#include <wchar.h>

#include <initializer_list>

namespace zelkor {
namespace {

// The C library's UTF-8 tables; made once and kept for the process (never changed after).
locale_t Utf8Locale() {
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

}  // namespace

int CharWidth(char32_t ch) {
  const locale_t utf8 = Utf8Locale();
  if (utf8 == nullptr) return ch < 0x20 || (ch >= 0x7F && ch < 0xA0) ? -1 : 1;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(ch));
  uselocale(before);
  return width;
}

}  // namespace zelkor
