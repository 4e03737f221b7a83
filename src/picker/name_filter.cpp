#include "picker/name_filter.h"

#include <array>
#include <cstddef>

namespace zelkor {
namespace {

// Names are at most 255 bytes (NAME_MAX), so at most 255 characters; a longer one would be
// matched on its first kMostChars.
constexpr size_t kMostChars = 256;

// The next character of UTF-8 text at i, i moved past it. A byte that does not start a whole,
// shortest-form sequence stands for itself (as 0xDC00 + byte, outside every letter range).
char32_t NextChar(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80
               ? static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F)
               : char32_t(0xFFFFFFFF);
  };
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(1) != 0xFFFFFFFF) {
    const char32_t c = (b0 & 0x1Fu) << 6 | cont(1);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) != 0xFFFFFFFF && cont(2) != 0xFFFFFFFF) {
    const char32_t c = (b0 & 0x0Fu) << 12 | cont(1) << 6 | cont(2);
    if (c >= 0x800) {
      i += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) != 0xFFFFFFFF && cont(2) != 0xFFFFFFFF && cont(3) != 0xFFFFFFFF) {
    const char32_t c = (b0 & 0x07u) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3);
    if (c >= 0x10000 && c < 0x110000) {
      i += 4;
      return c;
    }
  }
  ++i;
  return 0xDC00 + b0;
}

// Folds a name into buf; returns how many characters it holds.
size_t FoldName(std::string_view name, std::array<char32_t, kMostChars>& buf) {
  size_t n = 0;
  for (size_t i = 0; i < name.size() && n < buf.size();) buf[n++] = FoldCase(NextChar(name, i));
  return n;
}

// Whether the whole of s matches the whole of p; '*' in p stands for any run, '?' for one
// character. Going back to the last '*' is enough: a match found with a later '*' never needs
// an earlier one to take more.
bool Glob(const char32_t* p, size_t pn, const char32_t* s, size_t sn) {
  size_t pi = 0, si = 0, star = pn, resume = 0;
  while (si < sn) {
    if (pi < pn && p[pi] == U'*') {
      star = pi++;
      resume = si;
    } else if (pi < pn && (p[pi] == U'?' || p[pi] == s[si])) {
      ++pi, ++si;
    } else if (star != pn) {
      pi = star + 1;
      si = ++resume;
    } else {
      return false;
    }
  }
  while (pi < pn && p[pi] == U'*') ++pi;
  return pi == pn;
}

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // À..Þ, not ×
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Α..Ϋ
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                // Ѐ..Џ, Ё among them
  const bool pairs = (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF);
  if (pairs && c % 2 == 0) return c + 1;  // Ѡ, Ґ, Ӑ and the rest: capital, then small
  return c;
}

NameFilter::NameFilter(std::string_view pattern) {
  pattern_.push_back(U'*');
  for (size_t i = 0; i < pattern.size();) {
    const char32_t c = FoldCase(NextChar(pattern, i));
    if (c != U'*' || pattern_.back() != U'*') pattern_.push_back(c);
  }
  if (pattern_.back() != U'*') pattern_.push_back(U'*');
}

bool NameFilter::Matches(std::string_view name) const {
  std::array<char32_t, kMostChars> folded;  // not cleared: only its first n are read
  const size_t n = FoldName(name, folded);
  return Glob(pattern_.data(), pattern_.size(), folded.data(), n);
}

}  // namespace zelkor
