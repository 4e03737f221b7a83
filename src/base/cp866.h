// Code page 866: the screen's and the keyboard's character set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zelkor {

// The glyph a CP866 byte shows on screen; the control range gives the PC glyphs (01h is ☺).
char32_t Cp866Glyph(uint8_t byte);

// The CP866 byte for a Unicode character, or '?' when code page 866 has none.
uint8_t Cp866FromUnicode(char32_t ch);

// Text converters. UTF-8 input that is not valid yields '?' for each bad byte, a sequence cut
// short at the end of the text too.
std::string Utf8ToCp866(std::string_view utf8);
// Every CP866 byte becomes its glyph, the control range too.
std::string Cp866ToUtf8(std::string_view cp866);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t ch);

// Decodes one UTF-8 sequence at text[pos]; returns its length (0 if incomplete) and sets ch,
// or returns 1 with ch = U+FFFD for a byte that cannot start or continue a sequence.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& ch);

// The length of text without the UTF-8 sequence cut short at its end, if there is one: where a
// longer text was cut to a size, this is the cut that leaves no half character.
size_t Utf8WholeLength(std::string_view text);

// Text in code page 866: the program's own texts as the screen shows them. A type of its own,
// so that UTF-8 (the source's literals, names, system messages) cannot be passed where CP866
// belongs, nor CP866 where UTF-8 does.
class Cp866Text {
 public:
  Cp866Text() = default;
  explicit Cp866Text(std::string bytes) : bytes_(std::move(bytes)) {}
  static Cp866Text FromUtf8(std::string_view utf8) { return Cp866Text(Utf8ToCp866(utf8)); }
  const std::string& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

 private:
  std::string bytes_;
};

// The PC keyboard's case mappings as the screen kit defines them (they differ from Cyrillic
// case: they are the DOS country table, so 0xA0 'а' upper-cases to Latin 'A').
uint8_t UpperChar(uint8_t byte);
uint8_t LowerChar(uint8_t byte);

}  // namespace zelkor
