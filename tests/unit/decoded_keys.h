// The key decoder's keystrokes alone, for tests that look at keys: mouse reports are decoded and
// left out, a typed character counts as the keystroke it comes with.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "terminal/key_decoder.h"

namespace zelkor {

inline void KeepKeys(const std::vector<TerminalInput>& inputs, std::vector<uint16_t>& keys) {
  for (const TerminalInput& in : inputs)
    if (const uint16_t* key = std::get_if<uint16_t>(&in))
      keys.push_back(*key);
    else if (const TypedCharacter* typed = std::get_if<TypedCharacter>(&in))
      keys.push_back(typed->key);
}

inline void FeedKeys(KeyDecoder& decoder, std::string_view bytes, std::vector<uint16_t>& keys) {
  std::vector<TerminalInput> inputs;
  decoder.Feed(bytes, inputs);
  KeepKeys(inputs, keys);
}

inline void FlushKeys(KeyDecoder& decoder, std::vector<uint16_t>& keys) {
  std::vector<TerminalInput> inputs;
  decoder.Flush(inputs);
  KeepKeys(inputs, keys);
}

}  // namespace zelkor
