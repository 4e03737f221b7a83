// The lists of marks that the screen's cells hold, kept apart from the cells by number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/spelling.h"

namespace zelkor {

// What joins a cell's character into one cluster (combining marks, a flag's second half, an
// emoji's pieces; as DrawnChar holds them, unused places 0).
using MarkList = std::array<char32_t, kCellMarks>;

// A cell's marks by number: 0 for none, else a list of its screen's MarkTable.
using MarksId = uint16_t;

// Each different list of marks once, by number. Few cells have marks and their lists are long,
// so a cell holds the number (and stays a fifth of the size), and two cells compare by their
// numbers alone.
class MarkTable {
 public:
  MarkTable() : lists_(1) {}

  // The number of the list: 0 for one without marks, the one it had when it is known, else a new
  // one; 0 when every number has been given (the cell then shows without its marks).
  MarksId Find(const MarkList& marks) const;
  MarksId Add(const MarkList& marks);
  // The list with this number; 0's holds no marks.
  const MarkList& Of(MarksId id) const { return lists_[id]; }
  // How many lists it holds.
  size_t Size() const { return lists_.size() - 1; }
  // Keeps the lists whose number live marks (live[id], for every number) and numbers them anew
  // from 1 in their old order; returns each old number's new one (0 for a list let go).
  std::vector<MarksId> KeepOnly(const std::vector<bool>& live);

 private:
  struct Hash {
    size_t operator()(const MarkList& marks) const;
  };
  std::vector<MarkList> lists_;  // [0] is the list without marks
  std::unordered_map<MarkList, MarksId, Hash> numbers_;
};

}  // namespace zelkor
