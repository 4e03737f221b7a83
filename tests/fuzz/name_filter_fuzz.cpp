// The listing's filter on any pattern and name (the input's first line is the pattern, the rest
// the name; a first byte 01h or 02h reads both in KOI8-R or CP1251 instead of UTF-8): no fault
// whatever the bytes; a name always holds itself; and the same answer as a plain model: both
// sides folded for matching by the text service, then a table of which prefix of "*pattern*"
// matches which prefix of the name, letter by letter (a letter typed without accents finds
// it with any).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode_text.h"
#include "fuzz_support.h"
#include "picker/name_filter.h"
#include "terminal/charset.h"

namespace {

// A folded text as letters: each character with the combining marks after it (a '*' or '?'
// with a mark is a letter like any other).
std::vector<std::u32string> Letters(const std::u32string& folded) {
  std::vector<std::u32string> out;
  for (const char32_t ch : folded)
    if (out.empty() || !zelkor::IsCombiningMark(ch))
      out.push_back(std::u32string(1, ch));
    else
      out.back() += ch;
  return out;
}

// A letter typed without marks is the name's letter or what it is built on; with marks, the
// very letter.
bool Same(const std::u32string& typed, const std::u32string& letter) {
  if (typed.size() == 1) return typed[0] == letter[0] || typed[0] == zelkor::BaseLetter(letter[0]);
  return typed == letter;
}

bool Reference(const std::u32string& pattern, const std::u32string& name) {
  std::vector<std::u32string> p = Letters(pattern);
  p.insert(p.begin(), U"*");
  p.push_back(U"*");
  const std::vector<std::u32string> n = Letters(name);
  std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(n.size() + 1, false));
  m[0][0] = true;
  for (size_t i = 1; i <= p.size(); ++i) {
    for (size_t j = 0; j <= n.size(); ++j) {
      if (p[i - 1] == U"*")
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      else if (j > 0)
        m[i][j] = m[i - 1][j - 1] && (p[i - 1] == U"?" || Same(p[i - 1], n[j - 1]));
    }
  }
  return m[p.size()][n.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  if (size > 600) return 0;  // names are at most 255 bytes
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const TextCodec kCodecs[] = {TextCodec::Utf8(), TerminalCharset::For("KOI8-R", {}, false).Codec(),
                                      TerminalCharset::For("CP1251", {}, false).Codec()};
  const TextCodec* codec = &kCodecs[0];
  if (!in.empty() && (in[0] == '\x01' || in[0] == '\x02'))
    codec = &kCodecs[static_cast<size_t>(in[0])], in.remove_prefix(1);
  const size_t cut = in.find('\n');
  const std::string_view pattern = in.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  const bool matches = NameFilter(pattern, *codec).Matches(name);
  FUZZ_CHECK(NameFilter(name, *codec).Matches(name));
  FUZZ_CHECK(matches ==
             Reference(FoldForMatching(codec->Decode(pattern)), FoldForMatching(codec->Decode(name))));
  return 0;
}
