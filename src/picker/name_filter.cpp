#include "picker/name_filter.h"

#include <cstddef>

namespace zelkor {
namespace {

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
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {  // surrogates are no characters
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

// The folded character that starts at byte i of s; next is where the one after it starts.
char32_t FoldedAt(std::string_view s, size_t i, size_t& next) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {  // most names are ASCII
    next = i + 1;
    return b >= 'A' && b <= 'Z' ? b + 0x20u : b;
  }
  next = i;
  return FoldCase(NextChar(s, next));
}

// Whether the whole of the name s matches the whole of p (folded characters); '*' in p stands
// for any run, '?' for one character. Going back to the last '*' is enough: a match found with
// a later '*' never needs an earlier one to take more. After a '*' the name is searched for the
// character that follows it, and a '*' that ends p takes the rest at once. Positions in s are
// byte offsets, so the name is folded as it is read, never copied.
bool Glob(const char32_t* p, size_t pn, std::string_view s) {
  const size_t sn = s.size();
  size_t pi = 0, si = 0, star = pn, resume = 0, next = 0;
  // From resume on, the first character where the part after the last '*' can start.
  auto seek = [&] {
    const char32_t c = p[pi];
    if (c < 0x80 && c != U'?') {
      for (; resume < sn; ++resume) {  // a byte of a longer character is never ASCII
        const auto b = static_cast<unsigned char>(s[resume]);
        if ((b >= 'A' && b <= 'Z' ? b + 0x20u : b) == c) break;
      }
    } else if (c != U'?') {
      for (; resume < sn; resume = next)
        if (FoldedAt(s, resume, next) == c) break;
    }
    si = resume;
  };
  for (;;) {
    if (pi < pn && p[pi] == U'*') {
      star = pi++;
      if (pi == pn) return true;
      resume = si;
      seek();
    } else if (si == sn) {
      return pi == pn;
    } else if (const char32_t c = FoldedAt(s, si, next); pi < pn && (p[pi] == U'?' || p[pi] == c)) {
      ++pi;
      si = next;
    } else if (star == pn) {
      return false;
    } else {
      pi = star + 1;
      FoldedAt(s, resume, next);
      resume = next;
      seek();
    }
  }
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

bool NameFilter::Matches(std::string_view name) const { return Glob(pattern_.data(), pattern_.size(), name); }

}  // namespace zelkor
