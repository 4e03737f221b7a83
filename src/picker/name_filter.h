// The listing's filter: which names a part of a name, with '*' and '?', picks out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/spelling.h"

namespace zelkor {

// Matches names (the file system's bytes, in the locale's charset) against a part of a name
// (typed, in the same charset): the pattern may stand anywhere in the name, '*' stands for any
// run of letters and '?' for one letter with its accents. Both sides are compared as the text
// service folds them for matching (FoldForMatching): letters of every script in either case, a
// name spelled with combining accents as its composed form. A letter typed without an accent
// finds it with any accent ("ecol" finds "école", "ελληνικα" finds "Ελληνικά"); typed with an
// accent, only with that one. A byte that does not decode stands for itself. An ASCII name
// (most of a big directory) is matched in place, allocating nothing.
class NameFilter {
 public:
  NameFilter(std::string_view pattern, const TextCodec& codec);
  bool Matches(std::string_view name) const;

  // One letter of the folded text: a character with the combining marks after it.
  struct Letter {
    char32_t ch;
    std::u32string marks;
  };

 private:
  TextCodec codec_;
  std::vector<Letter> pattern_;  // folded, with '*' around it, no two '*' in a row
  // A name beyond ASCII, folded, and where each of its letters starts (with its end last) and
  // what it is built on; kept between calls so that they allocate rarely.
  mutable std::u32string folded_;
  mutable std::vector<size_t> starts_;
  mutable std::vector<char32_t> bases_;
};

}  // namespace zelkor
