// The nodediff applier and the list's CRC on any text, against a plain model of the rules a
// nodediff follows: the text is read up to Ctrl+Z, in lines ended by CR LF, LF or CR; the diff's
// first line must be the old list's first line; then each command is a letter and one to five
// digits: Ann adds the next nn lines of the diff, Cnn copies the next nn lines of the old list,
// Dnn skips them; a command that is none of these, or reaches past either file, refuses the whole
// diff (and leaves the output as it was). The new list is its lines, each ended by CR LF, and
// Ctrl+Z. The CRC is the XMODEM CRC-16 (polynomial 0x1021, from 0), computed a bit at a time, of
// every line after the first with its CR LF (a last line without a line end has none); the first
// line states it as ": number" at its end. And a round trip: the diff the model makes from the
// old list to a new one (both from the input), with the new list's CRC in its first line, applies
// to the new list, whose CRC checks.
// The input is the old list, a line "--", the diff, and optionally "--" and a new list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nodelist/nodelist.h"

namespace {

struct ModelText {
  std::vector<std::string> lines;
  bool ended = true;  // whether the last line had its line end
};

ModelText ModelLines(const std::string& text) {
  ModelText out;
  const std::string all = text.substr(0, text.find('\x1A'));
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      out.lines.push_back(all.substr(at));
      out.ended = false;
      break;
    }
    out.lines.push_back(all.substr(at, end - at));
    at = end + (all.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

uint16_t ModelCrc(const std::string& bytes, uint16_t crc = 0) {
  for (const unsigned char b : bytes) {
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

bool ModelApply(const std::string& oldText, const std::string& diffText, std::string& out) {
  const std::vector<std::string> old = ModelLines(oldText).lines;
  const std::vector<std::string> diff = ModelLines(diffText).lines;
  if (old.empty() || diff.empty() || old[0] != diff[0]) return false;
  std::string result;
  size_t next = 0;
  for (size_t i = 1; i < diff.size(); ++i) {
    const std::string& command = diff[i];
    if (command.size() < 2 || command.size() > 6) return false;
    for (size_t k = 1; k < command.size(); ++k)
      if (command[k] < '0' || command[k] > '9') return false;
    const size_t count = std::stoul(command.substr(1));
    if (command[0] == 'A') {
      if (count > diff.size() - 1 - i) return false;
      for (size_t k = 1; k <= count; ++k) result += diff[i + k] + "\r\n";
      i += count;
    } else if (command[0] == 'C' || command[0] == 'D') {
      if (count > old.size() - next) return false;
      if (command[0] == 'C')
        for (size_t k = 0; k < count; ++k) result += old[next + k] + "\r\n";
      next += count;
    } else {
      return false;
    }
  }
  out = result + '\x1A';
  return true;
}

zelkor::ListCrc ModelListCrc(const std::string& text) {
  zelkor::ListCrc crc;
  const ModelText t = ModelLines(text);
  if (t.lines.empty() || t.lines[0].empty() || t.lines[0][0] != ';') return crc;
  const std::string& first = t.lines[0];
  const size_t colon = first.rfind(':');
  if (colon == std::string::npos) return crc;
  std::string stated = first.substr(colon + 1);
  while (!stated.empty() && stated.front() == ' ') stated.erase(0, 1);
  while (!stated.empty() && stated.back() == ' ') stated.pop_back();
  if (stated.empty() || stated.size() > 5 || stated.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(stated) > 65535)
    return crc;
  crc.found = true;
  crc.stated = static_cast<uint16_t>(std::stoul(stated));
  std::string body;
  for (size_t i = 1; i < t.lines.size(); ++i) {
    body += t.lines[i];
    if (i + 1 < t.lines.size() || t.ended) body += "\r\n";
  }
  crc.computed = ModelCrc(body);
  return crc;
}

// Commands for count lines with one letter, in pieces of at most 99999.
void AddCommands(std::string& diff, char letter, size_t count,
                 const std::vector<std::string>* lines = nullptr, size_t from = 0) {
  while (count > 0) {
    const size_t piece = count < 99999 ? count : 99999;
    diff += letter + std::to_string(piece) + "\r\n";
    if (lines != nullptr)
      for (size_t k = 0; k < piece; ++k) diff += (*lines)[from + k] + "\r\n";
    from += piece;
    count -= piece;
  }
}

// The diff from old to fresh: the first line replaced, the lines both share at the start and the
// end copied, what lies between deleted and added.
std::string ModelDiff(const std::vector<std::string>& old, const std::vector<std::string>& fresh) {
  std::string diff = old[0] + "\r\n";
  AddCommands(diff, 'D', 1);
  AddCommands(diff, 'A', 1, &fresh, 0);
  size_t head = 0;
  while (1 + head < old.size() && 1 + head < fresh.size() && old[1 + head] == fresh[1 + head]) ++head;
  size_t tail = 0;
  while (tail + head + 1 < old.size() && tail + head + 1 < fresh.size() &&
         old[old.size() - 1 - tail] == fresh[fresh.size() - 1 - tail])
    ++tail;
  AddCommands(diff, 'C', head);
  AddCommands(diff, 'D', old.size() - 1 - head - tail);
  AddCommands(diff, 'A', fresh.size() - 1 - head - tail, &fresh, 1 + head);
  AddCommands(diff, 'C', tail);
  return diff;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      zelkor::fuzz::Parts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string& oldList = parts[0];
  const std::string diff = parts.size() > 1 ? parts[1] : "";

  std::string out = "untouched", why;
  std::string expected;
  const bool applies = ModelApply(oldList, diff, expected);
  FUZZ_CHECK(zelkor::ApplyNodediff(oldList, diff, out, why) == applies);
  if (applies) {
    FUZZ_CHECK(out == expected);
  } else {
    FUZZ_CHECK(out == "untouched");
    FUZZ_CHECK(!why.empty());
  }

  for (const std::string& part : parts) {
    FUZZ_CHECK(zelkor::Crc16(part) == ModelCrc(part));
    const size_t half = part.size() / 2;
    FUZZ_CHECK(zelkor::Crc16(part.substr(half), zelkor::Crc16(part.substr(0, half))) == ModelCrc(part));
    const zelkor::ListCrc crc = zelkor::CheckListCrc(part), model = ModelListCrc(part);
    FUZZ_CHECK(crc.found == model.found);
    if (model.found) {
      FUZZ_CHECK(crc.stated == model.stated);
      FUZZ_CHECK(crc.computed == model.computed);
    }
  }

  if (parts.size() > 2) {
    const std::vector<std::string> old = ModelLines(oldList).lines;
    std::vector<std::string> fresh = ModelLines(parts[2]).lines;
    if (old.empty()) return 0;
    // The new list's first line states its CRC, as a distribution list's does.
    std::string body;
    for (size_t i = 1; i < fresh.size(); ++i) body += fresh[i] + "\r\n";
    const std::string first = ";A Nodelist for Friday : " + std::to_string(ModelCrc(body));
    if (fresh.empty())
      fresh.push_back(first);
    else
      fresh[0] = first;
    std::string made;
    FUZZ_CHECK(zelkor::ApplyNodediff(oldList, ModelDiff(old, fresh), made, why));
    std::string wanted;
    for (const std::string& line : fresh) wanted += line + "\r\n";
    FUZZ_CHECK(made == wanted + '\x1A');
    FUZZ_CHECK(zelkor::CheckListCrc(made).found && zelkor::CheckListCrc(made).Good());
  }
  return 0;
}
