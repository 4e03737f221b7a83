// The listing's filter on any pattern and name (the input's first line is the pattern, the rest
// the name): no fault whatever the bytes; a name always holds itself; and for text without bytes
// above 7Fh the same answer as a plain match over every pair of places.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "picker/name_filter.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// Whether pattern stands anywhere in name, '*' any run, '?' one character, ASCII case aside:
// the table of which prefix of "*pattern*" matches which prefix of name.
bool Reference(std::string_view pattern, std::string_view name) {
  const std::string p = "*" + std::string(pattern) + "*";
  std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(name.size() + 1, false));
  m[0][0] = true;
  for (size_t i = 1; i <= p.size(); ++i) {
    for (size_t j = 0; j <= name.size(); ++j) {
      if (p[i - 1] == '*')
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      else if (j > 0)
        m[i][j] = m[i - 1][j - 1] && (p[i - 1] == '?' || Lower(p[i - 1]) == Lower(name[j - 1]));
    }
  }
  return m[p.size()][name.size()];
}

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelkor::NameFilter;
  if (size > 600) return 0;  // names are at most 255 bytes
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\n');
  const std::string_view pattern = in.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  const bool matches = NameFilter(pattern).Matches(name);
  FUZZ_CHECK(NameFilter(name).Matches(name));
  if (Ascii(pattern) && Ascii(name)) FUZZ_CHECK(matches == Reference(pattern, name));
  return 0;
}
