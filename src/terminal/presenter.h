// The presenter: mirrors the screen model to a terminal, sending only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screen/screen_kit.h"

namespace zelkor {

// How the terminal takes colours.
enum class ColourMode { kTrueColour, k256, k16, k8 };

class Presenter {
 public:
  Presenter(ColourMode mode, bool cursorShapes) : mode_(mode), cursorShapes_(cursorShapes) {}

  // The bytes that bring the terminal from the last frame to this one: cell changes (glyphs in
  // UTF-8, colours as the mode allows), then the cursor.
  std::string Frame(const ScreenKit& kit);
  // The next frame redraws everything (after a resize or a child program).
  void Invalidate() { valid_ = false; }

  // The SGR parameters (without ESC [ and m) for a cell's attribute under the DAC.
  std::string ColourParameters(uint8_t attr, const Dac& dac) const;

 private:
  // What a cell looks like on the terminal: glyph byte and resolved colours.
  struct Shown {
    uint8_t ch = 0;
    uint64_t colours = ~uint64_t{0};
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  uint64_t ColourKey(uint8_t attr, const Dac& dac) const;

  ColourMode mode_;
  bool cursorShapes_;
  bool valid_ = false;
  std::array<Shown, kScreenRows * kScreenCols> shown_{};
  int cursorRow_ = 0, cursorCol_ = 0;
  CursorShape shape_ = CursorShape::kHidden;
  bool shapeKnown_ = false;
};

// Where 24-bit colour is not to be had: the nearest of xterm's 256 colours (cube and greys).
int Nearest256(uint32_t rgb);

}  // namespace zelkor
