#include "nodelist/nodelist.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>

#include "base/catalogue.h"
#include "base/cp866.h"
#include "base/unicode_text.h"
#include "platform/errors.h"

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

// Whether a is the word b, ASCII letter case aside; b is ASCII letters only (a keyword or a flag),
// so the one byte other than b[i] itself that its letter stands for is that letter's other case.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// The keywords of a data line. Point stands for a point of the node above it; Boss opens a
// boss's points.
enum class Keyword : uint8_t { kNone, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown, kPoint, kBoss, kBad };

Keyword KeywordOf(std::string_view word) {
  static constexpr std::pair<std::string_view, Keyword> kWords[] = {
      {"Zone", Keyword::kZone}, {"Region", Keyword::kRegion}, {"Host", Keyword::kHost},
      {"Hub", Keyword::kHub},   {"Pvt", Keyword::kPvt},       {"Hold", Keyword::kHold},
      {"Down", Keyword::kDown}, {"Point", Keyword::kPoint},   {"Boss", Keyword::kBoss},
  };
  if (word.empty()) return Keyword::kNone;  // most lines: a node of the net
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

// The fields of an entry's line that name its node: the third to the fifth (name, place, sysop).
// An entry's line has seven fields at least, so each of these has a comma after it.
std::array<std::string_view, 3> NameFields(std::string_view line) {
  std::array<std::string_view, 3> names;
  size_t at = line.find(',', line.find(',') + 1) + 1;  // past the keyword and the number
  for (std::string_view& name : names) {
    const size_t comma = line.find(',', at);
    name = line.substr(at, comma - at);
    at = comma + 1;
  }
  return names;
}

// Whether a flag field holds IBN or INA (with or without a value after ':').
bool InternetFlags(std::string_view flags) {
  while (!flags.empty()) {
    const size_t comma = flags.find(',');
    std::string_view flag = flags.substr(0, comma);
    flag = flag.substr(0, flag.find(':'));  // its name, without the value
    if (SameWord(flag, "IBN") || SameWord(flag, "INA")) return true;
    flags.remove_prefix(comma == std::string_view::npos ? flags.size() : comma + 1);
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

// The lines of text up to Ctrl+Z, each without its line end (CR LF, LF or CR; the last may have
// none).
std::vector<std::string_view> Lines(std::string_view text) {
  text = text.substr(0, std::min(text.find(kCtrlZ), text.size()));
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = LineEnd(text, at);
    lines.push_back(text.substr(at, end - at));
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;

// Marks (0x80) each of the eight bytes of w that is b; exact, byte by byte.
inline uint64_t HasByte(uint64_t w, unsigned char b) {
  const uint64_t x = w ^ (kOnes * b);
  return ~(((x & ~kHighs) + ~kHighs) | x | ~kHighs);
}

// Marks (0x80) each of the eight bytes of w that is below n (n at most 0x80); exact.
inline uint64_t BytesBelow(uint64_t w, unsigned char n) { return ~((w | kHighs) - kOnes * n) & ~w & kHighs; }

// Reads the line that starts at `at` up to its end: the first CR, LF or Ctrl+Z, or size, which
// it returns. The places of its first seven commas go into comma (their count into commas); nul
// says whether it holds a NUL. Eight bytes are looked at a time where the machine takes them so:
// a branch at every comma would cost more than the rest of the reading.
size_t ScanLine(const char* data, size_t at, size_t size, size_t* comma, size_t& commas, bool& nul) {
  if constexpr (std::endian::native == std::endian::little) {
    while (at + 8 <= size) {
      uint64_t w;
      std::memcpy(&w, data + at, 8);
      const uint64_t control = BytesBelow(w, static_cast<unsigned char>(kCtrlZ) + 1);
      if (commas < 7) {
        // The commas before the first control byte (all of them when there is none: 0 - 1), in order.
        uint64_t marks = HasByte(w, ',') & ((control & (0 - control)) - 1);
        for (; marks != 0 && commas < 7; marks &= marks - 1)
          comma[commas++] = at + static_cast<size_t>(std::countr_zero(marks)) / 8;
      }
      if (control == 0) {
        at += 8;
        continue;
      }
      at += static_cast<size_t>(std::countr_zero(control)) / 8;
      const char c = data[at];
      if (c == '\r' || c == '\n' || c == kCtrlZ) return at;
      nul |= c == '\0';  // a tab or another control byte is part of the line
      ++at;
    }
  }
  for (; at < size; ++at) {
    const char c = data[at];
    if (c == '\r' || c == '\n' || c == kCtrlZ) return at;
    nul |= c == '\0';
    if (c == ',' && commas < 7) comma[commas++] = at;
  }
  return at;
}

// A line as the scan cut it: where it lies in the text, where its first seven commas are, and
// whether it holds a NUL.
struct ScannedLine {
  const char* data;
  size_t start, end;
  size_t comma[7] = {};
  size_t commas = 0;
  bool nul = false;

  size_t Fields() const { return commas + 1; }
  // The field i (below Fields()); the last one cut out, the eighth, runs to the line's end.
  std::string_view Field(size_t i) const {
    const size_t from = i == 0 ? start : comma[i - 1] + 1;
    const size_t to = i < commas ? comma[i] : end;
    return std::string_view(data + from, to - from);
  }
};

// What the lines read so far say of the next one: the zone, region, net, node and hub they set,
// and the boss whose points follow; with the count of the lines that were no node.
class ListReading {
 public:
  explicit ListReading(int defaultZone)
      : zone_(defaultZone > 0 && defaultZone <= 65535 ? static_cast<uint16_t>(defaultZone) : 0) {}

  // The entry a data line gives; false for a line that gives none (a Boss line, or one counted
  // in BadLines).
  bool Take(const ScannedLine& line, NodelistEntry& e) {
    const Keyword keyword = KeywordOf(line.Field(0));
    if (keyword == Keyword::kBoss) {
      OpenBoss(line);
      return false;
    }
    uint16_t number = 0;
    if (line.Fields() < 7 || keyword == Keyword::kBad || !Number(line.Field(1), number) || line.nul)
      return Bad();
    e.kind = KindOf(keyword);
    if (keyword == Keyword::kZone || keyword == Keyword::kRegion || keyword == Keyword::kHost) {
      OpenNet(keyword, number);
    } else if (boss_ != Boss::kNone || keyword == Keyword::kPoint) {
      if (!Point(keyword, number, e)) return Bad();
    } else {
      // A Hub's nodes follow it up to the next Hub or Host; the nodes before the first Hub of a
      // net are the host's own.
      if (keyword == Keyword::kHub) hub_ = number;
      node_ = e.node = number;
      e.hub = keyword == Keyword::kHub ? 0 : hub_;
      haveNode_ = zone_ != 0;
    }
    if (e.point == 0) {
      if (zone_ == 0) return Bad();  // a node before any Zone line has no full address
      e.zone = zone_;
      e.net = net_;
      e.region = region_;
    }
    e.internet = line.Fields() >= 8 && InternetFlags(line.Field(7));
    return true;
  }

  int BadLines() const { return bad_; }

 private:
  enum class Boss { kNone, kGood, kBad };

  bool Bad() {
    ++bad_;
    return false;
  }

  // A boss that cannot be read still opens a boss's points: they are passed over, never taken for
  // nodes of the net above.
  void OpenBoss(const ScannedLine& line) {
    boss_ = line.Fields() == 2 && BossAddress(line.Field(1), zone_, bossZone_, bossNet_, bossNode_)
                ? Boss::kGood
                : Boss::kBad;
    if (boss_ == Boss::kBad) ++bad_;
  }

  // A Zone, Region or Host line: the net it opens, whose host is the node its points belong to.
  void OpenNet(Keyword keyword, uint16_t number) {
    if (keyword == Keyword::kZone) zone_ = number, region_ = 0;
    if (keyword == Keyword::kRegion) region_ = number;
    net_ = number;
    node_ = 0;
    hub_ = 0;
    haveNode_ = zone_ != 0;
    boss_ = Boss::kNone;
  }

  // A point: of the boss above, or (a Point line) of the node above.
  bool Point(Keyword keyword, uint16_t number, NodelistEntry& e) const {
    const bool ofBoss = boss_ != Boss::kNone;
    // (Without a boss, keyword is Point.)
    if (boss_ == Boss::kBad || keyword == Keyword::kHub || (!ofBoss && !haveNode_) || number == 0)
      return false;
    e.zone = ofBoss ? bossZone_ : zone_;
    e.net = ofBoss ? bossNet_ : net_;
    e.node = ofBoss ? bossNode_ : node_;
    e.point = number;
    return true;
  }

  uint16_t zone_;
  uint16_t region_ = 0, net_ = 0, node_ = 0, hub_ = 0;
  bool haveNode_ = false;  // a node line above, which Point lines belong to
  Boss boss_ = Boss::kNone;
  uint16_t bossZone_ = 0, bossNet_ = 0, bossNode_ = 0;
  int bad_ = 0;
};

// A nodelist comes in address order already, save for its Region lines (a region's number is lower
// than its nets') and the odd region of its own: the entries that come before one already taken
// are kept aside, sorted (stably: of two lines with one address, the first stays in front) and
// merged in, and only the first of each address is kept.
void InAddressOrder(std::vector<NodelistEntry>& entries) {
  const auto before = [](const NodelistEntry& a, const NodelistEntry& b) { return Key(a) < Key(b); };
  std::vector<NodelistEntry> aside;
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const NodelistEntry& e = entries[i];
    if (kept > 0 && !before(entries[kept - 1], e))
      aside.push_back(e);
    else
      entries[kept++] = e;
  }
  if (aside.empty()) return;
  entries.resize(kept);
  std::stable_sort(aside.begin(), aside.end(), before);
  std::vector<NodelistEntry> merged;
  merged.reserve(entries.size() + aside.size());
  std::merge(entries.begin(), entries.end(), aside.begin(), aside.end(), std::back_inserter(merged), before);
  entries = std::move(merged);
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const NodelistEntry& a, const NodelistEntry& b) { return Key(a) == Key(b); }),
                entries.end());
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
  const char* const data = list.text_.data();
  size_t size = list.text_.size();  // up to Ctrl+Z, once the scan finds it
  list.entries_.reserve(size / 64);
  ListReading reading(defaultZone);
  size_t at = 0;
  while (at < size) {
    ScannedLine line{data, at};
    at = ScanLine(data, at, size, line.comma, line.commas, line.nul);
    if (at < size && data[at] == kCtrlZ) size = at;  // the text ends here
    line.end = at;
    at = line.end + 1;  // the LF of a CR LF is read as an empty line
    if (line.end == line.start || data[line.start] == ';') continue;
    NodelistEntry e;
    if (!reading.Take(line, e)) continue;
    e.start = static_cast<uint32_t>(line.start);
    e.length = static_cast<uint32_t>(line.end - line.start);
    list.entries_.push_back(e);
  }
  list.badLines_ = reading.BadLines();
  InAddressOrder(list.entries_);
  return list;
}

const NodelistEntry* Nodelist::Find(int zone, int net, int node, int point) const {
  const uint64_t key = Key(zone, net, node, point);
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const NodelistEntry& e, uint64_t k) { return Key(e) < k; });
  return it != entries_.end() && Key(*it) == key ? &*it : nullptr;
}

NodeWords Nodelist::Words(const NodelistEntry& e) const {
  const auto f = NameFields(std::string_view(text_).substr(e.start, e.length));
  return {Blanks(f[0]), Blanks(f[1]), Blanks(f[2])};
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
  const auto fields = NameFields(std::string_view(text_).substr(e.start, e.length));
  words.clear();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) words += U'\n';  // no word runs across two fields
    for (char c : fields[i]) words += folded[static_cast<uint8_t>(c)];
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
  const size_t first = folded.find_first_not_of(U' ');  // the blanks around it are no part of it
  folded = first == std::u32string::npos ? std::u32string()
                                         : folded.substr(first, folded.find_last_not_of(U' ') + 1 - first);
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

namespace {

// The CRC's tables: kCrcTables[0][b] is the CRC of the byte b alone; kCrcTables[k][b] that of b
// followed by k zero bytes. Sixteen bytes at a time then take sixteen look-ups, and only two of
// them wait for the CRC so far (the "slicing" method): the chain from one CRC to the next, not
// the look-ups, is what a byte at a time spends its time on.
constexpr size_t kCrcSlice = 16;
constexpr std::array<std::array<uint16_t, 256>, kCrcSlice> kCrcTables = [] {
  std::array<std::array<uint16_t, 256>, kCrcSlice> t{};
  for (int byte = 0; byte < 256; ++byte) {
    uint16_t c = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
    t[0][static_cast<size_t>(byte)] = c;
  }
  for (size_t k = 1; k < kCrcSlice; ++k)
    for (size_t byte = 0; byte < 256; ++byte) {
      const uint16_t prev = t[k - 1][byte];
      t[k][byte] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  return t;
}();

inline uint16_t CrcByte(uint16_t crc, unsigned char byte) {
  return static_cast<uint16_t>((crc << 8) ^ kCrcTables[0][((crc >> 8) ^ byte) & 0xFF]);
}

// Sixteen bytes p[0..15] into crc at once.
inline uint16_t CrcSixteen(uint16_t crc, const unsigned char* p) {
  const auto& t = kCrcTables;
  return static_cast<uint16_t>(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^
                               t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
                               t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
                               t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
}

}  // namespace

uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (; n >= kCrcSlice; p += kCrcSlice, n -= kCrcSlice) crc = CrcSixteen(crc, p);
  for (; n > 0; ++p, --n) crc = CrcByte(crc, *p);
  return crc;
}

namespace {

// The CRC the first line of a list states: it ends in ": number" (";A Friday, December 11, 2026 --
// Day number 345 : 12345"); false when it states none.
bool StatedCrc(std::string_view first, uint16_t& stated) {
  if (!first.starts_with(';')) return false;
  // After the last colon (with none, the whole line, which is no number), blanks around it.
  std::string_view number = first.substr(first.rfind(':') + 1);
  const size_t from = number.find_first_not_of(' ');
  if (from == std::string_view::npos) return false;
  return Number(number.substr(from, number.find_last_not_of(' ') + 1 - from), stated);
}

// The CRC of the lines of text from at on: each counts with CR LF after it, whatever ended it (CR
// LF, CR or LF); the last one without a line end counts without. A list that has CR LF
// throughout, as it is sent out, is taken sixteen bytes at a time; only sixteen that hold a
// line end of another kind go byte by byte.
uint16_t LinesCrc(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  uint16_t crc = 0;
  bool afterCr = false;  // the last byte was a CR, counted; its LF not yet
  const auto byte = [&crc, &afterCr](unsigned char c) {
    if (afterCr) {
      afterCr = false;
      crc = CrcByte(crc, '\n');
      if (c == '\n') return;
    }
    if (c == '\r') {
      crc = CrcByte(crc, '\r');
      afterCr = true;
    } else if (c == '\n') {
      crc = CrcByte(CrcByte(crc, '\r'), '\n');
    } else {
      crc = CrcByte(crc, c);
    }
  };
  for (; at + kCrcSlice <= size; at += kCrcSlice) {
    // The sixteen bytes count as they stand when every CR in them is followed by an LF and every
    // LF follows a CR (the bytes taken as two little-endian words: a byte's mark shifted by 8 is
    // the next byte's).
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t w[2];
      std::memcpy(w, p + at, sizeof w);
      const uint64_t cr0 = HasByte(w[0], '\r'), lf0 = HasByte(w[0], '\n');
      const uint64_t cr1 = HasByte(w[1], '\r'), lf1 = HasByte(w[1], '\n');
      if (lf0 == ((cr0 << 8) | (afterCr ? 0x80 : 0)) && lf1 == ((cr1 << 8) | (cr0 >> 56))) {
        crc = CrcSixteen(crc, p + at);
        afterCr = (cr1 >> 63) != 0;
        continue;
      }
    }
    for (size_t k = 0; k < kCrcSlice; ++k) byte(p[at + k]);
  }
  for (; at < size; ++at) byte(p[at]);
  if (afterCr) crc = CrcByte(crc, '\n');
  return crc;
}

}  // namespace

ListCrc CheckListCrc(std::string_view text) {
  ListCrc result;
  text = text.substr(0, std::min(text.find(kCtrlZ), text.size()));
  const size_t firstEnd = std::min(text.find_first_of("\r\n"), text.size());
  if (!StatedCrc(text.substr(0, firstEnd), result.stated)) return result;
  result.found = true;
  result.computed =
      LinesCrc(text, firstEnd < text.size() ? firstEnd + (text.compare(firstEnd, 2, "\r\n") == 0 ? 2 : 1)
                                            : text.size());
  return result;
}

namespace {

// Whether every line of text ends with CR LF (the last one too), as a list comes out: its lines
// can then be copied whole, line ends and all; lines then says how many there are. Eight bytes
// are looked at a time, as the CRC does.
bool CrlfThroughout(std::string_view text, size_t& lines) {
  lines = 0;
  if (text.empty()) return true;
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t at = 0;
  uint64_t carry = 0;  // the last word ended with a CR, which the next word's first byte must follow
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= text.size(); at += 8) {
      uint64_t w;
      std::memcpy(&w, p + at, 8);
      const uint64_t cr = HasByte(w, '\r'), lf = HasByte(w, '\n');
      if (lf != ((cr << 8) | carry)) return false;
      // The marks counted by a multiplication: std::popcount is a call where the machine's
      // baseline has no instruction for it.
      lines += static_cast<size_t>(((lf >> 7) * kOnes) >> 56);
      carry = cr >> 56;
    }
  }
  for (; at < text.size(); ++at) {
    const bool lf = p[at] == '\n', afterCr = carry != 0;
    if (lf != afterCr) return false;
    lines += lf ? 1 : 0;
    carry = p[at] == '\r' ? 0x80 : 0;
  }
  return carry == 0;
}

// Where the line after count lines from at begins, in a text whose lines end with LF.
size_t AfterLfLines(std::string_view text, size_t at, uint32_t count) {
  for (; count > 0; --count)
    at = static_cast<size_t>(static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at)) -
                             text.data()) +
         1;
  return at;
}

// A nodediff's command: its letter ('\0' for a line that is none) and count.
char Command(std::string_view line, uint32_t& count) {
  count = 0;
  bool number = line.size() >= 2 && line.size() <= 6;
  for (size_t k = 1; number && k < line.size(); ++k) {
    number = line[k] >= '0' && line[k] <= '9';
    count = count * 10 + static_cast<uint32_t>(line[k] - '0');
  }
  return number ? line[0] : '\0';
}

// The old list as a diff's commands take it: a list as it is sent out (CR LF throughout) in
// runs of lines, copied line ends and all; any other line by line, each line then given a CR LF.
struct OldList {
  std::string_view text;
  bool whole = false;
  std::vector<std::string_view> lines;  // when not whole
  size_t count = 0;                     // its lines

  explicit OldList(std::string_view old) : text(old) {
    whole = CrlfThroughout(old, count);
    if (whole) return;
    lines = Lines(old);
    count = lines.size();
  }
};

// Whether a diff's commands (the edits after its first line) fit a list of oldLines lines: none
// adds more lines than follow it in the diff, copies or deletes past the list's end, or is no
// command; why says the first that does.
bool CommandsFit(const std::vector<std::string_view>& edits, size_t oldLines, std::string& why) {
  size_t from = 0;  // the next line of the old list
  for (size_t i = 1; i < edits.size(); ++i) {
    uint32_t count = 0;
    const char letter = Command(edits[i], count);
    if (letter == 'A' && count <= edits.size() - i - 1) {
      i += count;
    } else if ((letter == 'C' || letter == 'D') && count <= oldLines - from) {
      from += count;
    } else {
      why = TrLocal("строка %s не команда или выходит за нодлист", {std::to_string(i + 1)});
      return false;
    }
  }
  return true;
}

// Appends to made the list the commands make of old (which they fit).
void CarryOut(const std::vector<std::string_view>& edits, const OldList& old, std::string& made) {
  size_t at = 0;  // where the next line of the old list starts (whole), or its number
  for (size_t i = 1; i < edits.size(); ++i) {
    uint32_t count = 0;
    const char letter = Command(edits[i], count);
    if (letter == 'A') {
      for (uint32_t k = 0; k < count; ++k) made.append(edits[++i]).append("\r\n");
    } else if (old.whole) {
      const size_t next = AfterLfLines(old.text, at, count);
      if (letter == 'C') made.append(old.text.substr(at, next - at));
      at = next;
    } else {
      if (letter == 'C')
        for (uint32_t k = 0; k < count; ++k) made.append(old.lines[at + k]).append("\r\n");
      at += count;
    }
  }
}

}  // namespace

bool ApplyNodediff(std::string_view oldList, std::string_view diff, std::string& out, std::string& why) {
  const std::vector<std::string_view> edits = Lines(diff);
  const std::string_view oldText = oldList.substr(0, std::min(oldList.find(kCtrlZ), oldList.size()));
  const std::string_view oldFirst =
      oldText.substr(0, std::min(oldText.find_first_of("\r\n"), oldText.size()));
  if (edits.empty() || oldText.empty() || edits.front() != oldFirst) {
    why = TrLocal("первая строка не от этого нодлиста");
    return false;
  }
  // The commands are checked first: out is changed only by a diff that fits the list.
  const OldList old(oldText);
  if (!CommandsFit(edits, old.count, why)) return false;
  // Made in out's own memory, which a caller may keep for the next diff (a list's pages are
  // costly to come by); in memory of its own when the old list or the diff lies in out.
  std::string own;
  const auto inside = [&out](std::string_view text) {
    return !out.empty() && std::less_equal<const char*>()(out.data(), text.data()) &&
           std::less<const char*>()(text.data(), out.data() + out.size());
  };
  const bool inOut = inside(oldList) || inside(diff);
  std::string& made = inOut ? own : out;
  made.clear();
  // Room for the list: what the diff adds can make it longer than the old one by the diff's size
  // at most; a buffer kept for it is used as it is while it can hold more than the old list.
  if (made.capacity() < oldList.size() + diff.size() / 2) made.reserve(oldList.size() + diff.size());
  CarryOut(edits, old, made);
  made += kCtrlZ;
  if (inOut) out = std::move(own);
  return true;
}

}  // namespace zelkor
