#include "base/unicode_text.h"

#include <unicase.h>
#include <uniconv.h>
#include <unictype.h>
#include <unigbrk.h>
#include <uninorm.h>
#include <uniwidth.h>

#include <cstdlib>
#include <memory>

#include "base/cp866.h"

namespace zelkor {
namespace {

// What libunistring cannot take: a surrogate (a byte that did not decode is kept as one) or a
// value past Unicode. Such a character passes through as it is.
bool IsForeign(char32_t ch) { return (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF; }

const uint32_t* Units(const char32_t* s) { return reinterpret_cast<const uint32_t*>(s); }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Applies fn (a libunistring conversion of a run) to each run of Unicode characters between the
// foreign ones, which are kept where they stand. A run the conversion refuses stays as it is.
template <class Convert>
std::u32string ByRuns(std::u32string_view text, Convert convert) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t from = 0; from < text.size();) {
    size_t to = from;
    while (to < text.size() && !IsForeign(text[to])) ++to;
    if (to > from) {
      size_t length = 0;
      const std::unique_ptr<uint32_t, FreeDeleter> done(
          convert(Units(text.data() + from), to - from, &length));
      if (done != nullptr)
        out.append(reinterpret_cast<const char32_t*>(done.get()), length);
      else
        out.append(text.substr(from, to - from));
    }
    for (; to < text.size() && IsForeign(text[to]); ++to) out += text[to];
    from = to;
  }
  return out;
}

bool AllBelow(std::u32string_view text, char32_t limit) {
  for (const char32_t ch : text)
    if (ch >= limit) return false;
  return true;
}

bool InWord(char32_t ch) {
  if (IsForeign(ch)) return true;  // a byte of some other charset: most likely a letter
  return uc_is_alpha(ch) || uc_is_digit(ch) || uc_is_general_category(ch, UC_CATEGORY_M);
}

}  // namespace

std::u32string FoldCase(std::u32string_view text) {
  return ByRuns(text, [](const uint32_t* s, size_t n, size_t* length) {
    return u32_casefold(s, n, nullptr, nullptr, nullptr, length);
  });
}

std::u32string ComposeForDrawing(std::u32string_view text) {
  // Nothing below U+0300 composes with what stands before it: most names need no work.
  if (AllBelow(text, 0x300)) return std::u32string(text);
  return ByRuns(text, [](const uint32_t* s, size_t n, size_t* length) {
    return u32_normalize(UNINORM_NFC, s, n, nullptr, length);
  });
}

std::u32string FoldForMatching(std::u32string_view text) {
  if (AllBelow(text, 0x80)) {
    std::u32string out(text);
    for (char32_t& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch += 0x20;
    return out;
  }
  return ByRuns(text, [](const uint32_t* s, size_t n, size_t* length) {
    return u32_casefold(s, n, nullptr, UNINORM_NFC, nullptr, length);
  });
}

std::string FoldForMatchingUtf8(std::string_view utf8) {
  std::u32string text;
  text.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t ch;
    size_t length = DecodeUtf8(utf8, pos, ch);
    if (length <= 1 && static_cast<uint8_t>(utf8[pos]) >= 0x80)
      ch = 0xDC00 + static_cast<uint8_t>(utf8[pos]), length = 1;
    text += ch;
    pos += length;
  }
  std::string out;
  out.reserve(utf8.size());
  for (const char32_t ch : FoldForMatching(text)) {
    if (ch >= 0xDC80 && ch <= 0xDCFF)
      out += static_cast<char>(ch - 0xDC00);
    else
      AppendUtf8(out, ch);
  }
  return out;
}

bool IsCombiningMark(char32_t ch) { return ch >= 0x300 && !IsForeign(ch) && uc_combining_class(ch) != 0; }

char32_t BaseLetter(char32_t ch) {
  ucs4_t parts[UC_DECOMPOSITION_MAX_LENGTH];
  while (ch >= 0xC0 && !IsForeign(ch)) {
    const int n = uc_canonical_decomposition(ch, parts);
    if (n < 2) break;
    for (int i = 1; i < n; ++i)
      if (!IsCombiningMark(parts[i])) return ch;
    ch = parts[0];
  }
  return ch;
}

bool StartsWord(std::u32string_view text, size_t at) {
  return at == 0 || (at <= text.size() && !InWord(text[at - 1]));
}

bool FoundAtWordStart(std::u32string_view foldedText, std::u32string_view foldedPart) {
  for (size_t at = foldedText.find(foldedPart); at != std::u32string_view::npos;
       at = foldedText.find(foldedPart, at + 1))
    if (StartsWord(foldedText, at)) return true;
  return false;
}

size_t NextClusterBreak(std::u32string_view text, size_t from) {
  if (from >= text.size()) return text.size();
  if (IsForeign(text[from])) return from + 1;
  size_t to = from + 1;
  while (to < text.size() && !IsForeign(text[to])) ++to;  // clusters never take in a foreign one
  // The whole-text form: u32_grapheme_next knows neither emoji ZWJ sequences nor flag pairs.
  std::string breaks(to - from, '\0');
  u32_grapheme_breaks(Units(text.data() + from), to - from, breaks.data());
  size_t end = from + 1;
  while (end < to && breaks[end - from] == 0) ++end;
  return end;
}

int CellWidth(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || IsForeign(ch)) return -1;
  if (ch < 0x7F) return 1;
  return uc_width(ch, "UTF-8");
}

CharacterKind KindOf(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return CharacterKind::kPrintable;
  if (ch < 0xA0 || IsForeign(ch)) return CharacterKind::kNoCell;
  if (uc_is_general_category(ch, UC_CATEGORY_Cn) || uc_is_general_category(ch, UC_CATEGORY_Co) ||
      uc_is_general_category(ch, UC_CATEGORY_Zl) || uc_is_general_category(ch, UC_CATEGORY_Zp))
    return CharacterKind::kNoCell;
  if (uc_is_general_category(ch, UC_CATEGORY_Cf) || uc_is_general_category(ch, UC_CATEGORY_Zs) ||
      uc_is_property_variation_selector(ch) || uc_is_property_default_ignorable_code_point(ch))
    return CharacterKind::kDrawsNothing;
  const int width = uc_width(ch, "UTF-8");
  if (width == 0) return CharacterKind::kMark;
  return width > 0 ? CharacterKind::kPrintable : CharacterKind::kNoCell;
}

// The skin tones and the regional indicators are fixed ranges (as the tags are), asked of every
// character spelled: answered without the text service.
bool IsEmojiModifier(char32_t ch) { return ch >= 0x1F3FB && ch <= 0x1F3FF; }
bool IsEmojiModifierBase(char32_t ch) { return !IsForeign(ch) && uc_is_property_emoji_modifier_base(ch); }
bool IsRegionalIndicator(char32_t ch) { return ch >= 0x1F1E6 && ch <= 0x1F1FF; }
bool IsPictograph(char32_t ch) { return !IsForeign(ch) && uc_is_property_extended_pictographic(ch); }
bool IsTagCharacter(char32_t ch) { return ch >= 0xE0020 && ch <= 0xE007F; }
bool IsVariationSelector(char32_t ch) { return !IsForeign(ch) && uc_is_property_variation_selector(ch); }
bool IsIdeograph(char32_t ch) { return !IsForeign(ch) && uc_is_property_ideographic(ch); }

bool WidthMayDiffer(char32_t ch) {
  // Asked for every glyph drawn: the program's own (Cyrillic, frames, blocks) are answered here,
  // without the tables, whose pages the first frame then never touches. Below U+203C the only
  // pictographs are (C) and (R), and the box drawing and block elements hold none; the set of
  // pictographs keeps its future ranges reserved, so this stays true of later Unicode versions.
  if (ch < 0x203C) return ch == 0xA9 || ch == 0xAE;
  if ((ch >= 0x2500 && ch < 0x25AA) || IsForeign(ch)) return false;
  return uc_is_property_extended_pictographic(ch) || IsRegionalIndicator(ch) || IsEmojiModifier(ch);
}

std::string Utf8ToCharset(std::string_view utf8, const std::string& codeset) {
  // libunistring makes a character the charset lacks '?' (after trying to spell it), and so a
  // byte that does not decode, but leaves out a sequence cut short at the end.
  const size_t whole = Utf8WholeLength(utf8);
  const std::string cut = whole < utf8.size() ? "?" : "";
  if (whole == 0) return cut;
  for (const char* to : {codeset.c_str(), "ASCII"}) {
    size_t length = 0;
    const std::unique_ptr<char, FreeDeleter> out(
        u8_conv_to_encoding(to, iconveh_question_mark, reinterpret_cast<const uint8_t*>(utf8.data()), whole,
                            nullptr, nullptr, &length));
    if (out == nullptr) continue;  // a charset it does not know: ASCII then
    return std::string(out.get(), length) + cut;
  }
  return std::string(utf8);
}

}  // namespace zelkor
