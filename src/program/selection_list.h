// SelectionList: the marked paths, 200 slots of at most 255 bytes, taken once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace zelkor {

class SelectionList {
 public:
  static constexpr int kSlots = 200;
  static constexpr size_t kSlotBytes = 255;
  // Where the storage comes from; returns nullptr when it cannot be had.
  using Allocator = std::function<void*(size_t bytes)>;

  ~SelectionList() { Release(); }

  // Takes the 200 slots. False when the allocator cannot give them.
  bool Allocate(const Allocator& allocate);
  // Gives the slots back. The count stays readable (shutdown asks it); the paths do not.
  void Release();

  int Count() const { return count_; }
  void Clear() { count_ = 0; }
  bool Full() const { return count_ == kSlots; }
  // Slot k, 1 <= k <= Count(): a path in the file system's bytes.
  std::string_view Path(int k) const;
  // Appends a path. False when the list is full or the path is longer than a slot.
  bool Append(std::string_view path);
  // The first slot holding exactly path, or 0.
  int Find(std::string_view path) const;
  // Removes slot k; the later slots move down one place.
  void Remove(int k);

 private:
  struct Slot {
    uint8_t length;
    char bytes[kSlotBytes];
  };
  Slot* slots_ = nullptr;
  int count_ = 0;
};

}  // namespace zelkor
