// The listing's filter: which names a part of a name, with '*' and '?', picks out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// Matches names (the file system's bytes, UTF-8) against a part of a name: the pattern may
// stand anywhere in the name, '*' stands for any run of characters and '?' for one character,
// and letters match in either case (Latin, Latin-1, Greek and Cyrillic letters). A byte that is
// not UTF-8 stands for itself. Matching allocates nothing, so a directory of any size is
// filtered in flat memory.
class NameFilter {
 public:
  explicit NameFilter(std::string_view patternUtf8);
  bool Matches(std::string_view name) const;

 private:
  std::vector<char32_t> pattern_;  // folded, with '*' around it, no two '*' in a row
};

// The lower-case counterpart of c for the letters NameFilter folds; any other c as it is.
char32_t FoldCase(char32_t c);

}  // namespace zelkor
