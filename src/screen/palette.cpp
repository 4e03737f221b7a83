#include "screen/palette.h"

#include "screen/screen_kit.h"

namespace zelkor {

const std::array<ColourEntry, 16> kColourTable = {{{0x00, 0x00, 0x00},
                                                   {0x00, 0x00, 0xD0},
                                                   {0x10, 0xB0, 0x00},
                                                   {0x00, 0x90, 0x80},
                                                   {0xE0, 0x10, 0x0A},
                                                   {0xB0, 0x20, 0xB0},
                                                   {0xE0, 0xE0, 0x00},
                                                   {0xD0, 0xD0, 0xA0},
                                                   {0x60, 0x40, 0x40},
                                                   {0x00, 0x00, 0xFF},
                                                   {0x30, 0xFF, 0xFF},
                                                   {0xFF, 0x20, 0x20},
                                                   {0xFF, 0x00, 0xFF},
                                                   {0xFF, 0xFF, 0x00},
                                                   {0x5F, 0x30, 0x70},
                                                   {0xFF, 0xFF, 0xFF}}};

void Dac::Reset() {
  // The text modes load the EGA's 64 colours: bits 0-2 are blue, green and red at 2/3
  // intensity, bits 3-5 the same at 1/3. The 64 repeat through all 256 registers.
  for (int i = 0; i < 256; ++i) {
    const int c = i & 63;
    auto level = [c](int primary, int secondary) {
      return static_cast<uint8_t>(((c >> primary) & 1) * 42 + ((c >> secondary) & 1) * 21);
    };
    regs_[i] = {level(2, 5), level(1, 4), level(0, 3)};
  }
}

void Dac::Set(int index, uint8_t red, uint8_t green, uint8_t blue) {
  regs_[index & 0xFF] = {static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                         static_cast<uint8_t>(blue & 63)};
}

int Dac::RegisterOfTextColour(int colour) {
  colour &= 15;
  if (colour == 6) return 20;
  if (colour >= 8) return 56 + (colour - 8);
  return colour;
}

uint32_t Dac::TextColourRgb24(int colour) const {
  const Rgb6 c = TextColour(colour);
  auto to8 = [](uint8_t v) { return static_cast<uint32_t>((v * 255 + 31) / 63); };
  return (to8(c.red) << 16) | (to8(c.green) << 8) | to8(c.blue);
}

void SetDacRegister(ScreenKit& kit, int index, uint8_t red, uint8_t green, uint8_t blue) {
  kit.dac().Set(index, red, green, blue);
}

void LoadPalette(ScreenKit& kit) {
  for (int i = 0; i < 16; ++i) {
    const ColourEntry& e = kColourTable[i];
    SetDacRegister(kit, i, e.red >> 2, e.green >> 2, e.blue >> 2);
  }
}

}  // namespace zelkor
