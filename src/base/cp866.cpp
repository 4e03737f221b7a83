#include "base/cp866.h"

#include <algorithm>
#include <array>

namespace zelkor {
namespace {

constexpr std::array<char32_t, 32> kControlGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

constexpr std::array<char32_t, 48> kBoxGlyphs = {  // B0h..DFh
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580'};

constexpr std::array<char32_t, 16> kHighGlyphs = {  // F0h..FFh
    U'\u0401', U'\u0451', U'\u0404', U'\u0454', U'\u0407', U'\u0457', U'\u040E', U'\u045E',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0'};

constexpr std::array<char32_t, 256> BuildGlyphs() {
  std::array<char32_t, 256> g{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      g[b] = kControlGlyphs[b];
    } else if (b < 0x7F) {
      g[b] = static_cast<char32_t>(b);
    } else if (b == 0x7F) {
      g[b] = U'\u2302';
    } else if (b < 0xB0) {
      g[b] = static_cast<char32_t>(0x0410 + (b - 0x80));  // А..Я а..п
    } else if (b < 0xE0) {
      g[b] = kBoxGlyphs[b - 0xB0];
    } else if (b < 0xF0) {
      g[b] = static_cast<char32_t>(0x0440 + (b - 0xE0));  // р..я
    } else {
      g[b] = kHighGlyphs[b - 0xF0];
    }
  }
  return g;
}

constexpr std::array<char32_t, 256> kGlyphs = BuildGlyphs();

constexpr std::array<uint8_t, 256> BuildUpper() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  for (int b = 'a'; b <= 'z'; ++b) t[b] = static_cast<uint8_t>(b - 32);
  const uint8_t pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92},
      {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41},
      {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}

constexpr std::array<uint8_t, 256> BuildLower() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  for (int b = 'A'; b <= 'Z'; ++b) t[b] = static_cast<uint8_t>(b + 32);
  const uint8_t pairs[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                              {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}

constexpr std::array<uint8_t, 256> kUpper = BuildUpper();
constexpr std::array<uint8_t, 256> kLower = BuildLower();

}  // namespace

char32_t Cp866Glyph(uint8_t byte) { return kGlyphs[byte]; }

uint8_t Cp866FromUnicode(char32_t ch) {
  if (ch < 0x80) return static_cast<uint8_t>(ch);  // data keeps ASCII controls as they are
  if (ch >= 0x0410 && ch <= 0x043F) return static_cast<uint8_t>(0x80 + (ch - 0x0410));
  if (ch >= 0x0440 && ch <= 0x044F) return static_cast<uint8_t>(0xE0 + (ch - 0x0440));
  for (int b = 0x01; b < 0x100; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    if (kGlyphs[b] == ch) return static_cast<uint8_t>(b);
  }
  return '?';
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
    return;
  }
  // The bytes made first and appended at once: the screen's glyphs go through here, cell by cell.
  char bytes[4];
  size_t n;
  if (ch < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (ch >> 6));
    n = 2;
  } else if (ch < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (ch >> 12));
    bytes[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (ch >> 18));
    bytes[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    n = 4;
  }
  bytes[n - 1] = static_cast<char>(0x80 | (ch & 0x3F));
  out.append(bytes, n);
}

size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& ch) {
  const auto b0 = static_cast<uint8_t>(text[pos]);
  size_t len;
  char32_t value;
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07;
  } else {
    ch = U'\uFFFD';
    return 1;
  }
  for (size_t i = 1; i < len; ++i) {
    if (pos + i >= text.size()) return 0;
    const auto b = static_cast<uint8_t>(text[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ch = U'\uFFFD';
      return 1;
    }
    value = (value << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 3 && value < 0x800) || (len == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ch = U'\uFFFD';
    return 1;
  }
  ch = value;
  return len;
}

size_t Utf8WholeLength(std::string_view text) {
  // A sequence is at most 4 bytes, so only the last 3 can start one that is cut short.
  for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
    const size_t pos = text.size() - back;
    if ((static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80) continue;  // a continuation byte
    char32_t ch;
    return DecodeUtf8(text, pos, ch) == 0 ? pos : text.size();
  }
  return text.size();
}

std::string Utf8ToCp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t ch;
    size_t len = DecodeUtf8(utf8, pos, ch);
    if (len == 0) {  // cut off at the end: this byte is bad, and so are the ones after it
      ch = U'\uFFFD';
      len = 1;
    }
    out += static_cast<char>(Cp866FromUnicode(ch));
    pos += len;
  }
  return out;
}

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char c : cp866) {
    const auto b = static_cast<uint8_t>(c);
    // Data converts as characters: ASCII controls stay themselves; only drawing uses glyphs.
    AppendUtf8(out, b < 0x80 ? static_cast<char32_t>(b) : kGlyphs[b]);
  }
  return out;
}

uint8_t UpperChar(uint8_t byte) { return kUpper[byte]; }
uint8_t LowerChar(uint8_t byte) { return kLower[byte]; }

}  // namespace zelkor
