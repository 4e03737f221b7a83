#include "screen/mark_table.h"

#include <limits>
#include <utility>

namespace zelkor {

size_t MarkTable::Hash::operator()(const MarkList& marks) const {
  uint64_t h = 0xCBF29CE484222325u;  // FNV-1a over the code points
  for (const char32_t mark : marks) h = (h ^ mark) * 0x100000001B3u;
  return static_cast<size_t>(h);
}

MarksId MarkTable::Find(const MarkList& marks) const {
  if (marks[0] == 0) return 0;
  const auto it = numbers_.find(marks);
  return it == numbers_.end() ? 0 : it->second;
}

MarksId MarkTable::Add(const MarkList& marks) {
  if (marks[0] == 0) return 0;
  if (const MarksId known = Find(marks); known != 0) return known;
  if (lists_.size() > std::numeric_limits<MarksId>::max()) return 0;
  const auto id = static_cast<MarksId>(lists_.size());
  lists_.push_back(marks);
  numbers_.emplace(marks, id);
  return id;
}

std::vector<MarksId> MarkTable::KeepOnly(const std::vector<bool>& live) {
  std::vector<MarksId> renumbered(lists_.size(), 0);
  std::vector<MarkList> kept(1);
  numbers_.clear();
  for (size_t id = 1; id < lists_.size(); ++id) {
    if (id >= live.size() || !live[id]) continue;
    renumbered[id] = static_cast<MarksId>(kept.size());
    numbers_.emplace(lists_[id], renumbered[id]);
    kept.push_back(lists_[id]);
  }
  lists_ = std::move(kept);
  return renumbered;
}

}  // namespace zelkor
