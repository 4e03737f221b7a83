// ShortString: at most 255 bytes of code page 866, the program's own texts and prompts.
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

inline constexpr size_t kShortStringMax = 255;

// A byte string that never holds more than 255 bytes: building or joining cuts the rest off.
// Paths and names stay std::string in the file system's bytes; this type is for screen texts.
class ShortString {
 public:
  ShortString() = default;
  ShortString(std::string_view text) : text_(text.substr(0, kShortStringMax)) {}  // NOLINT
  ShortString(const char* text) : ShortString(std::string_view(text)) {}          // NOLINT
  ShortString(const std::string& text) : ShortString(std::string_view(text)) {}   // NOLINT

  const std::string& str() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  unsigned char operator[](size_t i) const { return static_cast<unsigned char>(text_[i]); }

  ShortString& operator+=(std::string_view more) {
    text_.append(more.substr(0, kShortStringMax - text_.size()));
    return *this;
  }
  friend ShortString operator+(ShortString a, std::string_view b) { return a += b; }
  operator std::string_view() const { return text_; }  // NOLINT
  friend bool operator==(const ShortString& a, const ShortString& b) = default;

 private:
  std::string text_;
};

}  // namespace zelkor
