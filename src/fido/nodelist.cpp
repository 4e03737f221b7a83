#include "fido/nodelist.h"

#include <strings.h>

#include <algorithm>
#include <array>

namespace zelkor {
namespace {

constexpr char kCtrlZ = '\x1A';

// Letter case aside, in ASCII and in code page 866's Cyrillic, the nodelist's two usual forms.
uint8_t Fold(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<uint8_t>(c - 0x20);  // а..п
  if (c >= 0xE0 && c <= 0xEF) return static_cast<uint8_t>(c - 0x50);  // р..я
  if (c == 0xF1) return 0xF0;                                         // ё
  if (c == '_') return ' ';
  return c;
}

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

bool Keyword(std::string_view word, NodeKind& kind) {
  static constexpr std::array<std::pair<const char*, NodeKind>, 8> kWords = {{
      {"", NodeKind::kNode},
      {"Zone", NodeKind::kZone},
      {"Region", NodeKind::kRegion},
      {"Host", NodeKind::kHost},
      {"Hub", NodeKind::kHub},
      {"Pvt", NodeKind::kPvt},
      {"Hold", NodeKind::kHold},
      {"Down", NodeKind::kDown},
  }};
  for (const auto& [text, k] : kWords)
    if (SameWord(word, text)) {
      kind = k;
      return true;
    }
  return false;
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

uint64_t Key(int zone, int net, int node) {
  return static_cast<uint64_t>(zone) << 32 | static_cast<uint64_t>(net) << 16 | static_cast<uint64_t>(node);
}
uint64_t Key(const NodelistEntry& e) { return Key(e.zone, e.net, e.node); }

std::string Blanks(std::string_view field) {
  std::string s(field);
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

// Letters and digits make words; anything else (blank, underscore, sign) lies between them.
bool WordByte(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Whether typed (folded already) stands in field from the start of one of its words.
bool WordStartMatch(std::string_view field, std::string_view typed) {
  for (size_t i = 0; i + typed.size() <= field.size(); ++i) {
    if (i > 0 && WordByte(static_cast<uint8_t>(field[i - 1]))) continue;
    size_t k = 0;
    while (k < typed.size() && Fold(static_cast<uint8_t>(field[i + k])) == static_cast<uint8_t>(typed[k]))
      ++k;
    if (k == typed.size()) return true;
  }
  return false;
}

}  // namespace

std::string NodeAddressText(int zone, int net, int node) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

Nodelist Nodelist::Parse(std::string text) {
  Nodelist list;
  list.text_ = std::move(text);
  const std::string_view all(list.text_.data(), std::min(list.text_.find(kCtrlZ), list.text_.size()));
  list.entries_.reserve(all.size() / 64);
  uint16_t zone = 0, net = 0;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(at, end - at);
    const size_t start = at;
    at = end + (all.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty() || line[0] == ';') continue;
    std::string_view f[8];
    const size_t n = Fields(line, f, 8);
    NodelistEntry e;
    uint16_t number = 0;
    if (n < 7 || !Keyword(f[0], e.kind) || !Number(f[1], number) ||
        line.find('\0') != std::string_view::npos) {
      ++list.badLines_;
      continue;
    }
    switch (e.kind) {
      case NodeKind::kZone:
        zone = number, net = number;
        e.node = 0;
        break;
      case NodeKind::kRegion:
      case NodeKind::kHost:
        net = number;
        e.node = 0;
        break;
      default: e.node = number; break;
    }
    if (zone == 0) {  // a node before any Zone line has no full address
      ++list.badLines_;
      continue;
    }
    e.zone = zone;
    e.net = net;
    e.internet = n == 8 && InternetFlags(f[7]);
    e.start = static_cast<uint32_t>(start);
    e.length = static_cast<uint32_t>(line.size());
    list.entries_.push_back(e);
  }
  // A nodelist comes in address order already, save for the odd region; a stable sort keeps the
  // first of two lines that give the same address in front.
  std::stable_sort(list.entries_.begin(), list.entries_.end(),
                   [](const NodelistEntry& a, const NodelistEntry& b) { return Key(a) < Key(b); });
  return list;
}

const NodelistEntry* Nodelist::Find(int zone, int net, int node) const {
  const uint64_t key = Key(zone, net, node);
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const NodelistEntry& e, uint64_t k) { return Key(e) < k; });
  return it != entries_.end() && Key(*it) == key ? &*it : nullptr;
}

NodeWords Nodelist::Words(const NodelistEntry& e) const {
  std::string_view f[8];
  Fields(std::string_view(text_).substr(e.start, e.length), f, 8);
  return {Blanks(f[2]), Blanks(f[3]), Blanks(f[4])};
}

std::vector<const NodelistEntry*> Nodelist::Matching(std::string_view typed, size_t limit) const {
  std::string folded;
  for (char c : typed) folded += static_cast<char>(Fold(static_cast<uint8_t>(c)));
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  while (!folded.empty() && folded.front() == ' ') folded.erase(0, 1);
  std::vector<const NodelistEntry*> found;
  for (const NodelistEntry& e : entries_) {
    if (found.size() >= limit) break;
    bool match = folded.empty();
    if (!match) {
      const std::string net = std::to_string(e.net) + "/" + std::to_string(e.node);
      const std::string full = std::to_string(e.zone) + ":" + net;
      match = full.compare(0, folded.size(), folded) == 0 || net.compare(0, folded.size(), folded) == 0;
    }
    if (!match) {
      std::string_view f[8];
      Fields(std::string_view(text_).substr(e.start, e.length), f, 8);
      match = WordStartMatch(f[2], folded) || WordStartMatch(f[3], folded) || WordStartMatch(f[4], folded);
    }
    if (match) found.push_back(&e);
  }
  return found;
}

}  // namespace zelkor
