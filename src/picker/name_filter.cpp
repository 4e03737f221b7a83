#include "picker/name_filter.h"

#include <cstddef>

#include "base/unicode_text.h"

namespace zelkor {
namespace {

using Letter = NameFilter::Letter;

bool IsAscii(std::string_view s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

bool IsWildcard(const Letter& l, char32_t which) { return l.ch == which && l.marks.empty(); }

// Whether the whole of a name of sn letters matches the whole of p; matches(letter of p, i)
// tells whether the name's letter i is that letter. '*' in p stands for any run, '?' for one
// letter. Going back to the last '*' is enough: a match found with a later '*' never needs an
// earlier one to take more. After a '*' the name is searched for the letter that follows it,
// and a '*' that ends p takes the rest at once.
template <class Matches>
bool Glob(const std::vector<Letter>& p, size_t sn, Matches matches) {
  const size_t pn = p.size();
  size_t pi = 0, si = 0, star = pn, resume = 0;
  // From resume on, the first letter where the part after the last '*' can start.
  auto seek = [&] {
    if (!IsWildcard(p[pi], U'?'))
      while (resume < sn && !matches(p[pi], resume)) ++resume;
    si = resume;
  };
  for (;;) {
    if (pi < pn && IsWildcard(p[pi], U'*')) {
      star = pi++;
      if (pi == pn) return true;
      resume = si;
      seek();
    } else if (si == sn) {
      return pi == pn;
    } else if (pi < pn && (IsWildcard(p[pi], U'?') || matches(p[pi], si))) {
      ++pi;
      ++si;
    } else if (star == pn) {
      return false;
    } else {
      pi = star + 1;
      ++resume;
      seek();
    }
  }
}

}  // namespace

NameFilter::NameFilter(std::string_view pattern, const TextCodec& codec) : codec_(codec) {
  // Letter by letter, as a name is read: a mark belongs to the character before it, so a '*' or
  // '?' typed with an accent is that letter itself, not a wildcard (a name holding "*́" finds
  // itself). Two '*' in a row are one.
  std::vector<Letter> letters;
  for (const char32_t c : FoldForMatching(codec.Decode(pattern))) {
    if (IsCombiningMark(c) && !letters.empty())
      letters.back().marks += c;
    else
      letters.push_back({c, {}});
  }
  pattern_.push_back({U'*', {}});
  for (Letter& l : letters)
    if (!IsWildcard(l, U'*') || !IsWildcard(pattern_.back(), U'*')) pattern_.push_back(std::move(l));
  if (!IsWildcard(pattern_.back(), U'*')) pattern_.push_back({U'*', {}});
}

bool NameFilter::Matches(std::string_view name) const {
  if (IsAscii(name))
    return Glob(pattern_, name.size(), [name](const Letter& l, size_t i) {
      const auto b = static_cast<unsigned char>(name[i]);
      return l.marks.empty() && l.ch == (b >= 'A' && b <= 'Z' ? b + 0x20u : b);
    });
  folded_ = FoldForMatching(codec_.Decode(name));
  starts_.clear();
  bases_.clear();
  for (size_t i = 0; i < folded_.size(); ++i)
    if (i == 0 || !IsCombiningMark(folded_[i])) {
      starts_.push_back(i);
      bases_.push_back(BaseLetter(folded_[i]));
    }
  starts_.push_back(folded_.size());
  return Glob(pattern_, bases_.size(), [this](const Letter& l, size_t i) {
    const size_t at = starts_[i];
    if (l.marks.empty()) return l.ch == folded_[at] || l.ch == bases_[i];
    return l.ch == folded_[at] &&
           std::u32string_view(folded_).substr(at + 1, starts_[i + 1] - at - 1) == l.marks;
  });
}

}  // namespace zelkor
