// The keyboard buffer: 16-bit keystrokes, scan code in the high byte, character in the low.
#pragma once

#include <array>
#include <cstdint>

#include "screen/keystrokes.h"

namespace zelkor {

// Fifteen keystrokes deep, like the BIOS buffer: a keystroke that does not fit is lost.
class KeyQueue {
 public:
  static constexpr int kCapacity = 15;

  bool Push(uint16_t key) {
    if (count_ == kCapacity) return false;
    slots_[(head_ + count_) % kCapacity] = key;
    ++count_;
    return true;
  }
  uint16_t Pop() {
    const uint16_t key = slots_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return key;
  }
  bool Empty() const { return count_ == 0; }
  bool Full() const { return count_ == kCapacity; }
  int Size() const { return count_; }
  void Clear() { head_ = count_ = 0; }

 private:
  std::array<uint16_t, kCapacity> slots_{};
  int head_ = 0;
  int count_ = 0;
};

}  // namespace zelkor
