#include "program/selection_list.h"

#include <cstdlib>
#include <cstring>

namespace zelkor {

bool SelectionList::Allocate(const Allocator& allocate) {
  if (slots_ != nullptr) return true;
  slots_ = static_cast<Slot*>(allocate(sizeof(Slot) * kSlots));
  count_ = 0;
  return slots_ != nullptr;
}

void SelectionList::Release() {
  std::free(slots_);
  slots_ = nullptr;
}

std::string_view SelectionList::Path(int k) const {
  const Slot& s = slots_[k - 1];
  return {s.bytes, s.length};
}

bool SelectionList::Append(std::string_view path) {
  if (Full() || path.size() > kSlotBytes) return false;
  Slot& s = slots_[count_++];
  s.length = static_cast<uint8_t>(path.size());
  std::memcpy(s.bytes, path.data(), path.size());
  return true;
}

int SelectionList::Find(std::string_view path) const {
  for (int k = 1; k <= count_; ++k)
    if (Path(k) == path) return k;
  return 0;
}

void SelectionList::Remove(int k) {
  std::memmove(&slots_[k - 1], &slots_[k], sizeof(Slot) * static_cast<size_t>(count_ - k));
  --count_;
}

}  // namespace zelkor
