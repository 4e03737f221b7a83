#include "fido/nodelist.h"

#include <strings.h>

#include <algorithm>
#include <array>

#include "base/cp866.h"
#include "base/unicode_text.h"

namespace zelkor {
namespace {

constexpr char kCtrlZ = '\x1A';

bool Number(std::string_view s, uint16_t& out) {
  if (s.empty() || s.size() > 5) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 65535) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

bool SameWord(std::string_view a, const char* b) {
  const size_t n = std::char_traits<char>::length(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// The keywords of a data line. Point stands for a point of the node above it; Boss opens a
// boss's points.
enum class Keyword : uint8_t { kNone, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown, kPoint, kBoss, kBad };

Keyword KeywordOf(std::string_view word) {
  static constexpr std::array<std::pair<const char*, Keyword>, 10> kWords = {{
      {"", Keyword::kNone},
      {"Zone", Keyword::kZone},
      {"Region", Keyword::kRegion},
      {"Host", Keyword::kHost},
      {"Hub", Keyword::kHub},
      {"Pvt", Keyword::kPvt},
      {"Hold", Keyword::kHold},
      {"Down", Keyword::kDown},
      {"Point", Keyword::kPoint},
      {"Boss", Keyword::kBoss},
  }};
  for (const auto& [text, k] : kWords)
    if (SameWord(word, text)) return k;
  return Keyword::kBad;
}

NodeKind KindOf(Keyword k) {
  switch (k) {
    case Keyword::kZone: return NodeKind::kZone;
    case Keyword::kRegion: return NodeKind::kRegion;
    case Keyword::kHost: return NodeKind::kHost;
    case Keyword::kHub: return NodeKind::kHub;
    case Keyword::kPvt: return NodeKind::kPvt;
    case Keyword::kHold: return NodeKind::kHold;
    case Keyword::kDown: return NodeKind::kDown;
    default: return NodeKind::kNode;
  }
}

// The comma-separated fields of a line; at most max of them are cut out, the rest stays in the last.
size_t Fields(std::string_view line, std::string_view* out, size_t max) {
  size_t n = 0, at = 0;
  while (n + 1 < max) {
    const size_t comma = line.find(',', at);
    if (comma == std::string_view::npos) break;
    out[n++] = line.substr(at, comma - at);
    at = comma + 1;
  }
  out[n++] = line.substr(at);
  return n;
}

// Whether a flag field holds IBN or INA (with or without a value after ':').
bool InternetFlags(std::string_view flags) {
  size_t at = 0;
  while (at <= flags.size()) {
    const size_t comma = std::min(flags.find(',', at), flags.size());
    std::string_view flag = flags.substr(at, comma - at);
    flag = flag.substr(0, flag.find(':'));
    if (SameWord(flag, "IBN") || SameWord(flag, "INA")) return true;
    at = comma + 1;
  }
  return false;
}

// "zone:net/node" or "net/node" (zone from defaultZone), as a Boss line gives its boss.
bool BossAddress(std::string_view text, uint16_t defaultZone, uint16_t& zone, uint16_t& net, uint16_t& node) {
  const size_t colon = text.find(':');
  zone = defaultZone;
  if (colon != std::string_view::npos) {
    if (!Number(text.substr(0, colon), zone)) return false;
    text = text.substr(colon + 1);
  }
  const size_t slash = text.find('/');
  return zone != 0 && slash != std::string_view::npos && Number(text.substr(0, slash), net) &&
         Number(text.substr(slash + 1), node);
}

uint64_t Key(int zone, int net, int node, int point) {
  return static_cast<uint64_t>(zone) << 48 | static_cast<uint64_t>(net) << 32 |
         static_cast<uint64_t>(node) << 16 | static_cast<uint64_t>(point);
}
uint64_t Key(const NodelistEntry& e) { return Key(e.zone, e.net, e.node, e.point); }

std::string Blanks(std::string_view field) {
  std::string s(field);
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

// Where the line that starts at `at` ends: its CR or LF, or the end of text. (A loop of our own:
// find_first_of with a set asks memchr once for every byte, a third of reading a whole list.)
size_t LineEnd(std::string_view text, size_t at) {
  while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
  return at;
}

// The lines of text up to Ctrl+Z, each without its line end (CR LF, LF or CR); ended says
// whether the last one had a line end.
std::vector<std::string_view> Lines(std::string_view text, bool& ended) {
  text = text.substr(0, std::min(text.find(kCtrlZ), text.size()));
  std::vector<std::string_view> lines;
  size_t at = 0;
  ended = true;
  while (at < text.size()) {
    const size_t end = LineEnd(text, at);
    if (end == text.size()) {
      lines.push_back(text.substr(at));
      ended = false;
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

}  // namespace

std::string NodeAddressText(int zone, int net, int node, int point) {
  std::string text = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict on "." + std::string.
  if (point != 0) text.append(".").append(std::to_string(point));
  return text;
}

std::string NodeAddressText(const NodelistEntry& e) {
  return NodeAddressText(e.zone, e.net, e.node, e.point);
}

Nodelist Nodelist::Parse(std::string text, int defaultZone) {
  Nodelist list;
  list.text_ = std::move(text);
  const std::string_view all(list.text_.data(), std::min(list.text_.find(kCtrlZ), list.text_.size()));
  list.entries_.reserve(all.size() / 64);
  uint16_t zone = defaultZone > 0 && defaultZone <= 65535 ? static_cast<uint16_t>(defaultZone) : 0;
  uint16_t net = 0, node = 0;
  bool haveNode = false;  // a node line above, which Point lines belong to
  enum class Boss { kNone, kGood, kBad } boss = Boss::kNone;
  uint16_t bossZone = 0, bossNet = 0, bossNode = 0;
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = LineEnd(all, at);
    const std::string_view line = all.substr(at, end - at);
    const size_t start = at;
    at = end + (all.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty() || line[0] == ';') continue;
    std::string_view f[8];
    const size_t n = Fields(line, f, 8);
    const Keyword keyword = KeywordOf(f[0]);
    if (keyword == Keyword::kBoss) {
      // A boss that cannot be read still opens a boss's points: they are passed over, never taken
      // for nodes of the net above.
      boss = n == 2 && BossAddress(f[1], zone, bossZone, bossNet, bossNode) ? Boss::kGood : Boss::kBad;
      if (boss == Boss::kBad) ++list.badLines_;
      continue;
    }
    NodelistEntry e;
    uint16_t number = 0;
    if (n < 7 || keyword == Keyword::kBad || !Number(f[1], number) ||
        line.find('\0') != std::string_view::npos) {
      ++list.badLines_;
      continue;
    }
    e.kind = KindOf(keyword);
    switch (keyword) {
      case Keyword::kZone:
      case Keyword::kRegion:
      case Keyword::kHost:
        if (keyword == Keyword::kZone) zone = number;
        net = number;
        node = 0;
        haveNode = zone != 0;
        boss = Boss::kNone;
        e.node = 0;
        break;
      default:
        if (boss != Boss::kNone || keyword == Keyword::kPoint) {
          const bool ofBoss = boss != Boss::kNone;
          if ((ofBoss && (boss == Boss::kBad || keyword == Keyword::kHub)) || (!ofBoss && !haveNode) ||
              number == 0) {
            ++list.badLines_;
            continue;
          }
          e.zone = ofBoss ? bossZone : zone;
          e.net = ofBoss ? bossNet : net;
          e.node = ofBoss ? bossNode : node;
          e.point = number;
        } else {
          node = e.node = number;
          haveNode = zone != 0;
        }
        break;
    }
    if (e.point == 0) {
      if (zone == 0) {  // a node before any Zone line has no full address
        ++list.badLines_;
        continue;
      }
      e.zone = zone;
      e.net = net;
    }
    e.internet = n == 8 && InternetFlags(f[7]);
    e.start = static_cast<uint32_t>(start);
    e.length = static_cast<uint32_t>(line.size());
    list.entries_.push_back(e);
  }
  // A nodelist comes in address order already, save for the odd region; a stable sort keeps the
  // first of two lines that give the same address in front, and only that one is kept.
  std::stable_sort(list.entries_.begin(), list.entries_.end(),
                   [](const NodelistEntry& a, const NodelistEntry& b) { return Key(a) < Key(b); });
  list.entries_.erase(
      std::unique(list.entries_.begin(), list.entries_.end(),
                  [](const NodelistEntry& a, const NodelistEntry& b) { return Key(a) == Key(b); }),
      list.entries_.end());
  return list;
}

const NodelistEntry* Nodelist::Find(int zone, int net, int node, int point) const {
  const uint64_t key = Key(zone, net, node, point);
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const NodelistEntry& e, uint64_t k) { return Key(e) < k; });
  return it != entries_.end() && Key(*it) == key ? &*it : nullptr;
}

NodeWords Nodelist::Words(const NodelistEntry& e) const {
  std::string_view f[8];
  Fields(std::string_view(text_).substr(e.start, e.length), f, 8);
  return {Blanks(f[2]), Blanks(f[3]), Blanks(f[4])};
}

namespace {

// Each byte of a list folded for matching, an underscore as the blank it stands for. Every glyph
// of code page 866 folds to one character and none is a combining mark, so a field folded byte
// by byte is what the text service makes of it whole (a test holds all 256 to that); the table
// is the service's own answer for each glyph, and saves a search most of its time.
const std::array<char32_t, 256>& FoldedCp866() {
  static const std::array<char32_t, 256> kTable = [] {
    std::array<char32_t, 256> t{};
    for (size_t b = 0; b < t.size(); ++b) {
      const std::u32string folded =
          FoldForMatching(std::u32string(1, b == '_' ? U' ' : Cp866Glyph(static_cast<uint8_t>(b))));
      t[b] = folded.empty() ? U' ' : folded[0];
    }
    return t;
  }();
  return kTable;
}

}  // namespace

void Nodelist::FoldWords(const NodelistEntry& e, std::u32string& words) const {
  const std::array<char32_t, 256>& folded = FoldedCp866();
  std::string_view f[8];
  Fields(std::string_view(text_).substr(e.start, e.length), f, 8);
  words.clear();
  for (int i = 2; i <= 4; ++i) {
    if (i > 2) words += U'\n';  // no word runs across two fields
    for (char c : f[i]) words += folded[static_cast<uint8_t>(c)];
  }
}

std::u32string Nodelist::FoldedWords(const NodelistEntry& e) const {
  std::u32string words;
  FoldWords(e, words);
  return words;
}

std::vector<const NodelistEntry*> Nodelist::Matching(std::u32string_view typed, size_t limit) const {
  std::u32string blanks(typed);  // an underscore typed stands for the blank it is in a list
  std::replace(blanks.begin(), blanks.end(), U'_', U' ');
  std::u32string folded = FoldForMatching(blanks);
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  while (!folded.empty() && folded.front() == ' ') folded.erase(0, 1);
  std::string ascii;  // the typed text as an address start, when it can be one
  for (char32_t c : folded) ascii += c < 0x80 ? static_cast<char>(c) : '\x7F';
  const bool maybeAddress = ascii.find_first_not_of("0123456789:/.") == std::string::npos;
  std::vector<const NodelistEntry*> found;
  std::u32string words;
  for (const NodelistEntry& e : entries_) {
    if (found.size() >= limit) break;
    bool match = folded.empty();
    if (!match && maybeAddress) {
      const std::string full = NodeAddressText(e);
      const std::string net = full.substr(full.find(':') + 1);
      match = full.compare(0, ascii.size(), ascii) == 0 || net.compare(0, ascii.size(), ascii) == 0;
    }
    if (!match) {
      FoldWords(e, words);
      match = FoundAtWordStart(words, folded);
    }
    if (match) found.push_back(&e);
  }
  return found;
}

uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  // A byte at a time through a table: a whole nodelist is checked in a few milliseconds.
  static constexpr std::array<uint16_t, 256> kTable = [] {
    std::array<uint16_t, 256> t{};
    for (int byte = 0; byte < 256; ++byte) {
      uint16_t c = static_cast<uint16_t>(byte << 8);
      for (int bit = 0; bit < 8; ++bit) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
      t[static_cast<size_t>(byte)] = c;
    }
    return t;
  }();
  for (char ch : bytes)
    crc = static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ static_cast<uint8_t>(ch)) & 0xFF]);
  return crc;
}

ListCrc CheckListCrc(std::string_view text) {
  ListCrc result;
  bool ended = false;
  const std::vector<std::string_view> lines = Lines(text, ended);
  if (lines.empty()) return result;
  // The first line ends in ": number" (";A Friday, December 11, 2026 -- Day number 345 : 12345").
  const std::string_view first = lines.front();
  const size_t colon = first.rfind(':');
  if (first.empty() || first[0] != ';' || colon == std::string_view::npos) return result;
  std::string_view stated = first.substr(colon + 1);
  while (!stated.empty() && stated.front() == ' ') stated.remove_prefix(1);
  while (!stated.empty() && stated.back() == ' ') stated.remove_suffix(1);
  if (!Number(stated, result.stated)) return result;
  result.found = true;
  uint16_t crc = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    crc = Crc16(lines[i], crc);
    if (i + 1 < lines.size() || ended) crc = Crc16("\r\n", crc);
  }
  result.computed = crc;
  return result;
}

bool ApplyNodediff(std::string_view oldList, std::string_view diff, std::string& out, std::string& why) {
  bool oldEnded = false, diffEnded = false;
  const std::vector<std::string_view> old = Lines(oldList, oldEnded);
  const std::vector<std::string_view> edits = Lines(diff, diffEnded);
  if (edits.empty() || old.empty() || edits.front() != old.front()) {
    why = "первая строка не от этого нодлиста";
    return false;
  }
  std::string result;
  result.reserve(oldList.size() + diff.size());
  size_t from = 0;  // the next line of the old list
  for (size_t i = 1; i < edits.size(); ++i) {
    const std::string_view command = edits[i];
    uint32_t count = 0;
    bool number = command.size() >= 2 && command.size() <= 6;
    for (size_t k = 1; number && k < command.size(); ++k) {
      number = command[k] >= '0' && command[k] <= '9';
      count = count * 10 + static_cast<uint32_t>(command[k] - '0');
    }
    const char letter = number ? command[0] : '\0';
    if (letter == 'A' && count <= edits.size() - i - 1) {
      for (uint32_t k = 0; k < count; ++k) result.append(edits[++i]).append("\r\n");
    } else if ((letter == 'C' || letter == 'D') && count <= old.size() - from) {
      if (letter == 'C')
        for (uint32_t k = 0; k < count; ++k) result.append(old[from + k]).append("\r\n");
      from += count;
    } else {
      why = "строка " + std::to_string(i + 1) + " не команда или выходит за нодлист";
      return false;
    }
  }
  out = std::move(result);
  out += kCtrlZ;
  return true;
}

}  // namespace zelkor
