// The keyboard buffer: 16-bit keystrokes, scan code in the high byte, character in the low.
#pragma once

#include <array>
#include <cstdint>

#include "screen/keystrokes.h"

namespace zelkor {

// Fifteen keystrokes deep, like the BIOS buffer: a keystroke that does not fit is lost. A typed
// keystroke also carries the character typed (Unicode), which the line editor takes as text; a
// character that no key of the program stands for comes as kKeyTypedOnly.
class KeyQueue {
 public:
  static constexpr int kCapacity = 15;

  bool Push(uint16_t key, char32_t typed = 0) {
    if (count_ == kCapacity) return false;
    slots_[(head_ + count_) % kCapacity] = {key, typed};
    ++count_;
    return true;
  }
  uint16_t Pop() {
    char32_t typed;
    return Pop(typed);
  }
  uint16_t Pop(char32_t& typed) {
    const Slot slot = slots_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    typed = slot.typed;
    return slot.key;
  }
  bool Empty() const { return count_ == 0; }
  bool Full() const { return count_ == kCapacity; }
  int Size() const { return count_; }
  void Clear() { head_ = count_ = 0; }

 private:
  struct Slot {
    uint16_t key = 0;
    char32_t typed = 0;
  };
  std::array<Slot, kCapacity> slots_{};
  int head_ = 0;
  int count_ = 0;
};

}  // namespace zelkor
