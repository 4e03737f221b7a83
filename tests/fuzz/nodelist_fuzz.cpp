// The nodelist reader on any text, against a plain model of it: a reference reader written for
// clarity, line by line, that knows the same keywords and forms (Zone, Region, Host, the node
// keywords, Point under a node, Boss and its points). Both must keep the same addresses, each
// once, the first line of each; every address is found again, its words lie inside its line, and
// a search gives addresses in order, each once, no more than asked for, and just those a plain
// model of the search finds: the typed text and the line's words decoded from code page 866 and
// folded whole by the text service, the typed text tried at every place of the address (with or
// without its zone) and of the words where a word starts. The first line of the input is the default zone's
// digit and what the search is typed with (its bytes as code page 866 glyphs); the rest is the list.
// The list's lines read plainly are also what a diff copying them all makes, and their CRC-16 is
// the one a bit at a time gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/cp866.h"
#include "base/unicode_text.h"
#include "fuzz_support.h"
#include "nodelist/nodelist.h"

namespace {

// A number as a list writes it: 1 to 5 digits, at most 65535.
bool ModelNumber(const std::string& s, long& out) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::stol(s);
  return out <= 65535;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// zone:net/node.point -> the line's first byte offset, for the first line of each address.
std::map<std::tuple<long, long, long, long>, size_t> Model(const std::string& text, long defaultZone) {
  std::map<std::tuple<long, long, long, long>, size_t> out;
  std::vector<std::pair<size_t, std::string>> lines;
  const std::string all = text.substr(0, text.find('\x1A'));
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find_first_of("\r\n", at);
    if (end == std::string::npos) end = all.size();
    lines.emplace_back(at, all.substr(at, end - at));
    at = end + (all.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  long zone = defaultZone, net = 0, node = 0;
  bool haveNode = false;
  int boss = 0;  // 0 none, 1 good, 2 bad
  long bz = 0, bn = 0, bf = 0;
  for (const auto& [start, line] : lines) {
    if (line.empty() || line[0] == ';') continue;
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t comma = line.find(',', at);
      f.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    const std::string k = Lower(f[0]);
    if (k == "boss") {
      boss = 2;
      if (f.size() == 2) {
        std::string a = f[1];
        long z = zone, n = 0, nd = 0;
        const size_t colon = a.find(':');
        bool ok = true;
        if (colon != std::string::npos) {
          ok = ModelNumber(a.substr(0, colon), z);
          a = a.substr(colon + 1);
        }
        const size_t slash = a.find('/');
        ok = ok && z != 0 && slash != std::string::npos && ModelNumber(a.substr(0, slash), n) &&
             ModelNumber(a.substr(slash + 1), nd);
        if (ok) boss = 1, bz = z, bn = n, bf = nd;
      }
      continue;
    }
    long number = 0;
    const bool known = k.empty() || k == "zone" || k == "region" || k == "host" || k == "hub" || k == "pvt" ||
                       k == "hold" || k == "down" || k == "point";
    if (f.size() < 7 || !known || !ModelNumber(f[1], number) || line.find('\0') != std::string::npos)
      continue;
    std::tuple<long, long, long, long> address;
    if (k == "zone" || k == "region" || k == "host") {
      if (k == "zone") zone = number;
      net = number;
      node = 0;
      haveNode = zone != 0;
      boss = 0;
      if (zone == 0) continue;
      address = {zone, net, 0, 0};
    } else if (boss != 0 || k == "point") {
      if (boss == 2 || (boss == 1 && k == "hub") || (boss == 0 && !haveNode) || number == 0) continue;
      address = boss == 1 ? std::tuple{bz, bn, bf, number} : std::tuple{zone, net, node, number};
    } else {
      node = number;
      haveNode = zone != 0;
      if (zone == 0) continue;
      address = {zone, net, node, 0};
    }
    out.emplace(address, start);  // the first line of an address stays
  }
  return out;
}

// The lines a search for typed finds, as plainly as it can be said.
std::vector<const zelkor::NodelistEntry*> ModelSearch(const zelkor::Nodelist& list, std::u32string typed) {
  using namespace zelkor;
  std::replace(typed.begin(), typed.end(), U'_', U' ');
  std::u32string folded = FoldForMatching(typed);
  while (!folded.empty() && folded.back() == U' ') folded.pop_back();
  while (!folded.empty() && folded.front() == U' ') folded.erase(0, 1);
  std::vector<const NodelistEntry*> found;
  for (const NodelistEntry& e : list.Entries()) {
    bool match = folded.empty();
    const std::string full = NodeAddressText(e);
    for (const std::string& address : {full, full.substr(full.find(':') + 1)}) {
      bool start = folded.size() <= address.size();
      for (size_t i = 0; start && i < folded.size(); ++i)
        start = folded[i] == static_cast<unsigned char>(address[i]);
      match = match || start;
    }
    const NodeWords w = list.Words(e);
    std::u32string words;
    for (const std::string* field : {&w.name, &w.place, &w.sysop}) {
      if (field != &w.name) words += U'\n';
      for (char c : *field) words += Cp866Glyph(static_cast<uint8_t>(c));
    }
    words = FoldForMatching(words);
    for (size_t at = 0; !match && at + folded.size() <= words.size(); ++at)
      match = words.compare(at, folded.size(), folded) == 0 && StartsWord(words, at);
    if (match) found.push_back(&e);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string first = input.substr(0, lineEnd);
  const int defaultZone = !first.empty() && first[0] >= '0' && first[0] <= '9' ? first[0] - '0' : 0;
  std::u32string typed;
  for (size_t i = first.empty() ? 0 : 1; i < first.size(); ++i)
    typed += Cp866Glyph(static_cast<uint8_t>(first[i]));
  const std::string text = lineEnd == std::string::npos ? "" : input.substr(lineEnd + 1);
  const Nodelist list = Nodelist::Parse(text, defaultZone);
  const auto model = Model(text, defaultZone);
  FUZZ_CHECK(list.BadLines() >= 0);
  FUZZ_CHECK(list.Size() == model.size());
  size_t i = 0;
  for (const auto& [address, start] : model) {
    const NodelistEntry& e = list.Entries()[i++];
    FUZZ_CHECK((std::tuple<long, long, long, long>(e.zone, e.net, e.node, e.point) == address));
    FUZZ_CHECK(e.start == start);
  }
  const std::vector<const NodelistEntry*> all = list.Matching(U"", list.Size() + 1);
  FUZZ_CHECK(all.size() == list.Size());
  for (const NodelistEntry* e : all) {
    const NodelistEntry* found = list.Find(e->zone, e->net, e->node, e->point);
    FUZZ_CHECK(found == e);
    const NodeWords words = list.Words(*e);
    FUZZ_CHECK(words.name.size() + words.place.size() + words.sysop.size() <= e->length);
  }
  FUZZ_CHECK(list.Matching(typed, list.Size() + 1) == ModelSearch(list, typed));
  const size_t limit = size % 7;
  const std::vector<const NodelistEntry*> matching = list.Matching(typed, limit);
  FUZZ_CHECK(matching.size() <= limit);
  for (size_t k = 1; k < matching.size(); ++k)
    FUZZ_CHECK(
        std::tie(matching[k - 1]->zone, matching[k - 1]->net, matching[k - 1]->node, matching[k - 1]->point) <
        std::tie(matching[k]->zone, matching[k]->net, matching[k]->node, matching[k]->point));
  // The lines as the plain model reads them, each ended by CR LF: a diff that copies every line
  // gives exactly that (whatever ended the lines, or a run of them at a time), and the CRC a
  // header before them checks is the CRC of that, taken a bit at a time.
  size_t count = 0;
  const std::string cut = text.substr(0, text.find('\x1A'));
  std::string normal;
  bool lastEnded = false;
  for (size_t at = 0; at < cut.size(); ++count) {
    const size_t end = std::min(cut.find_first_of("\r\n", at), cut.size());
    normal += cut.substr(at, end - at) + "\r\n";
    lastEnded = end < cut.size();
    at = end + (cut.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  if (count > 0) {
    std::string copied, why;
    const std::string diff =
        cut.substr(0, cut.find_first_of("\r\n")) + "\r\nC" + std::to_string(count) + "\r\n";
    FUZZ_CHECK(ApplyNodediff(text, diff, copied, why));
    FUZZ_CHECK(copied == normal + "\x1A");
    const Nodelist again = Nodelist::Parse(copied, defaultZone);
    FUZZ_CHECK(again.Size() == list.Size());
  }
  uint16_t crc = 0;
  const std::string counted = lastEnded || normal.empty() ? normal : normal.substr(0, normal.size() - 2);
  for (const char c : counted) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  const ListCrc checked = CheckListCrc(";A list : 1\r\n" + text);
  FUZZ_CHECK(checked.found && checked.computed == crc);
  return 0;
}
