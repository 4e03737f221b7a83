#include "base/spelling.h"

#include <algorithm>
#include <utility>

#include "base/cp866.h"
#include "base/unicode_text.h"

namespace zelkor {

static_assert((kEscapedByteBase & 0xFF) == 0, "a byte kept is the low byte of its character");

TextCodec::TextCodec(const std::array<char32_t, 128>& high) : utf8_(false), high_(high) {}

TextCodec::TextCodec(std::shared_ptr<const MultibyteCharset> multibyte)
    : utf8_(false), multibyte_(std::move(multibyte)) {}

std::u32string TextCodec::Decode(std::string_view bytes) const {
  std::u32string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const auto b = static_cast<uint8_t>(bytes[pos]);
    if (b < 0x80) {
      out += static_cast<char32_t>(b);
      ++pos;
      continue;
    }
    char32_t ch = 0;
    size_t len = 1;
    if (utf8_) {
      len = DecodeUtf8(bytes, pos, ch);
      // Cut short at the end, or not UTF-8 at all: this byte alone does not decode.
      if (len <= 1) ch = 0, len = 1;
    } else if (multibyte_) {
      const int n = multibyte_->DecodeOne(bytes.substr(pos), ch);
      if (n <= 0) ch = 0;
      len = n > 0 ? static_cast<size_t>(n) : 1;
    } else {
      ch = high_[b - 0x80];
    }
    out += ch != 0 ? ch : kEscapedByteBase + b;
    pos += len;
  }
  return out;
}

std::string TextCodec::Encode(std::u32string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (const char32_t ch : text) {
    if (ch < 0x80 || IsEscapedByte(ch)) {
      out += static_cast<char>(ch & 0xFF);  // ASCII, or the byte kept (kEscapedByteBase ends in 00h)
    } else if (utf8_) {
      AppendUtf8(out, ch);
    } else if (multibyte_) {
      const std::string bytes = multibyte_->EncodeOne(ch);
      out += bytes.empty() ? std::string("?") : bytes;
    } else {
      // Of two bytes with one character, the first, as the terminal layer draws it.
      const auto byte = std::find(high_.begin(), high_.end(), ch);
      out += byte != high_.end() ? static_cast<char>(0x80 + (byte - high_.begin())) : '?';
    }
  }
  return out;
}

namespace {

bool MarksFull(const DrawnChar& c) { return c.marks.back() != 0; }

// Adds ch to the marks of the cell; false when it has no room left.
bool AddMark(DrawnChar& c, char32_t ch) {
  for (char32_t& mark : c.marks)
    if (mark == 0) {
      mark = ch;
      return true;
    }
  return false;
}

// Whether what was drawn last is a stand-in for marks a full cell had no room for.
bool EndsInOverflow(const DrawnText& out) {
  return out.size() >= 2 && out.back().ch == kStandIn && MarksFull(out[out.size() - 2]);
}

// Whether a format character or a variation selector is a piece of the emoji sequence before it.
bool JoinsSequence(const DrawnText& out, char32_t ch, char32_t before) {
  if (out.empty() || out.back().ch == kStandIn) return false;
  const char32_t last = out.back().ch;
  if (ch == 0x200D) return IsPictograph(last);  // the joiner of a ZWJ sequence
  if (IsTagCharacter(ch)) return last == 0x1F3F4 && (before == 0x1F3F4 || IsTagCharacter(before));
  // A variation selector where one has a meaning: an emoji's (a pictograph, a keycap's digit),
  // or an ideograph's.
  if (IsVariationSelector(ch))
    return IsPictograph(before) || IsEmojiModifier(before) || (before >= '0' && before <= '9') ||
           before == '#' || before == '*' || IsIdeograph(before);
  return false;
}

}  // namespace

Placed AppendSpelled(DrawnText& out, char32_t ch, char32_t before, bool modifiersJoin) {
  if (ch < 0x20 || ch == 0x7F) {
    out.push_back({Cp866Glyph(static_cast<uint8_t>(ch))});
    return Placed::kNew;
  }
  switch (KindOf(ch)) {
    case CharacterKind::kNoCell: break;
    case CharacterKind::kDrawsNothing:
      if (JoinsSequence(out, ch, before)) return Placed::kHidden;
      break;
    case CharacterKind::kMark:
      if (EndsInOverflow(out)) return Placed::kHidden;  // said once by the stand-in
      if (out.empty() || out.back().ch == kStandIn) break;
      if (AddMark(out.back(), ch)) return Placed::kJoined;
      out.push_back({kStandIn});  // more marks than a cell holds
      return Placed::kNew;
    case CharacterKind::kPrintable: {
      // A flag's second regional indicator, a skin tone: one cluster of two cells with the
      // character before it, as terminals that join them draw it.
      if (!out.empty() && out.back().marks[0] == 0 &&
          ((IsRegionalIndicator(ch) && IsRegionalIndicator(out.back().ch)) ||
           (modifiersJoin && IsEmojiModifier(ch) && IsEmojiModifierBase(out.back().ch)))) {
        out.back().marks[0] = ch;
        out.back().width = 2;
        return Placed::kJoined;
      }
      out.push_back({ch, {}, CellWidth(ch) == 2 ? 2 : 1});
      return Placed::kNew;
    }
  }
  out.push_back({kStandIn});
  return Placed::kNew;
}

DrawnText Spell(std::u32string_view spelled, const TextCodec& codec) {
  const std::u32string text = ComposeForDrawing(spelled);
  DrawnText out;
  out.reserve(text.size());
  char32_t before = 0;
  for (const char32_t ch : text) {
    AppendSpelled(out, ch, before, codec.ModifiersJoin());
    before = ch;
  }
  return out;
}

DrawnText SpellBytes(std::string_view bytes, const TextCodec& codec) {
  return Spell(codec.Decode(bytes), codec);
}

DrawnText SpellCp866(std::string_view cp866) {
  DrawnText out;
  out.reserve(cp866.size());
  for (const char c : cp866) out.push_back({Cp866Glyph(static_cast<uint8_t>(c))});
  return out;
}

int CellsOf(const DrawnText& text) {
  int cells = 0;
  for (const DrawnChar& c : text) cells += c.width;
  return cells;
}

DrawnText FrontCells(const DrawnText& text, int cells) {
  DrawnText out;
  for (const DrawnChar& c : text) {
    if (c.width > cells) break;
    cells -= c.width;
    out.push_back(c);
  }
  return out;
}

DrawnText FitDrawn(const DrawnText& text, int cells) {
  if (cells <= 0) return {};
  if (CellsOf(text) <= cells) return text;
  size_t dot = text.size();
  for (size_t i = text.size(); i-- > 1;)
    if (text[i].ch == '.') {
      dot = i;
      break;
    }
  const DrawnText extension(text.begin() + static_cast<std::ptrdiff_t>(dot), text.end());
  const int extensionCells = CellsOf(extension);
  DrawnText out;
  if (!extension.empty() && extensionCells + 2 <= cells / 2 + 1) {
    out = FrontCells(text, cells - extensionCells - 1);
    out.push_back({'~'});
    out.insert(out.end(), extension.begin(), extension.end());
  } else {
    out = FrontCells(text, cells - 1);
    out.push_back({'~'});
  }
  return out;
}

DrawnText FitPathEnd(const DrawnText& text, int cells) {
  if (CellsOf(text) < cells) return text;
  DrawnText out{{'.'}, {'.'}};
  int room = cells - 2;
  size_t from = text.size();
  while (from > 0 && text[from - 1].width <= room) room -= text[--from].width;
  out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
  return out;
}

DrawnText FitPathFront(const DrawnText& text, int cells) {
  if (CellsOf(text) <= cells) return text;
  if (cells <= 0) return {};
  // A sixth of the cells (up to 12) for the front, so the cut path still starts where the path
  // does (a '/' at the front, never "~/", which reads as the home directory); the end, where the
  // listed directory or file stands, keeps the rest.
  DrawnText out = FrontCells(text, std::min(std::clamp(cells / 6, 1, 12), cells - 1));
  const size_t front = out.size();
  out.push_back({'~'});
  int room = cells - CellsOf(out);
  size_t from = text.size();
  while (from > front && text[from - 1].width <= room) room -= text[--from].width;
  out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
  return out;
}

void PadDrawn(DrawnText& text, int cells) {
  for (int n = CellsOf(text); n < cells; ++n) text.push_back({' '});
}

std::string DrawnUtf8(const DrawnText& text) {
  std::string out;
  for (const DrawnChar& c : text) {
    AppendUtf8(out, c.ch);
    for (const char32_t mark : c.marks)
      if (mark != 0) AppendUtf8(out, mark);
  }
  return out;
}

}  // namespace zelkor
