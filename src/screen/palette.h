// The colour registers (DAC) of a VGA in text mode, and the program's own palette.
#pragma once

#include <array>
#include <cstdint>

namespace zelkor {

// One colour register: red, green, blue on the DAC's 6-bit scale (0 to 63).
struct Rgb6 {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

// 256 colour registers with the standard VGA values. A text colour (0-15) does not read the
// register of its own number: colours 0-5 and 7 read registers 0-5 and 7, colour 6 register 20,
// colours 8-15 registers 56-63, as the VGA's mode 3 routes them.
class Dac {
 public:
  Dac() { Reset(); }
  void Reset();  // the standard values, as after a mode set
  void Set(int index, uint8_t red, uint8_t green, uint8_t blue);
  Rgb6 Register(int index) const { return regs_[index & 0xFF]; }
  static int RegisterOfTextColour(int colour);
  Rgb6 TextColour(int colour) const { return regs_[RegisterOfTextColour(colour)]; }
  // The colour on the 8-bit scale, packed 0xRRGGBB.
  uint32_t TextColourRgb24(int colour) const;

 private:
  std::array<Rgb6, 256> regs_{};
};

// The sixteen colours the program loads at start, on the 8-bit scale.
struct ColourEntry {
  uint8_t red, green, blue;
};
extern const std::array<ColourEntry, 16> kColourTable;

class ScreenKit;
// Sets one of the 256 colour registers (6-bit components); the screen shows it at the next frame.
void SetDacRegister(ScreenKit& kit, int index, uint8_t red, uint8_t green, uint8_t blue);
// Loads the program's 16-colour table into registers 0-15 (8-bit values taken to 6 bits).
void LoadPalette(ScreenKit& kit);

}  // namespace zelkor
