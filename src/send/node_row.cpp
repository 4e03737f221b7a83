#include "send/node_row.h"

#include "base/cp866.h"
#include "fido/fido_address.h"
#include "fido/known_nodes.h"

namespace zelkor {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The address typed, completed: a net's host for "zone:net/".
bool TypedAddress(const std::string& typed, int defaultZone, FidoAddress& a) {
  std::string text = Trimmed(typed);
  if (!text.empty() && text.back() == '/') text += '0';
  return ParseFidoAddress(text, defaultZone, a);
}

const char* KindWord(NodeKind kind) {
  switch (kind) {
    case NodeKind::kPvt: return " (Pvt)";
    case NodeKind::kHold: return " (Hold)";
    case NodeKind::kDown: return " (Down)";
    default: return "";
  }
}

// text cut to width cells with '~', or padded with blanks.
std::string Cells(std::string text, size_t width) {
  if (text.size() > width) text = text.substr(0, width - 1) + "~";
  text.resize(width, ' ');
  return text;
}

DrawnText Joined(std::initializer_list<DrawnText> parts) {
  DrawnText row;
  for (const DrawnText& part : parts) row.insert(row.end(), part.begin(), part.end());
  return row;
}

// Why the nodelist was not read ("path: reason"), after the program's words: the reason is what
// matters, so the path gives way first (cut at its front), then the words before it, then, as a
// last resort, the reason's end.
DrawnText Problem(bool unknown, const KnownNodes& nodes, const TextCodec& codec) {
  const std::string& problem = nodes.problem;
  const size_t colon = problem.rfind(": ");
  const DrawnText path = SpellBytes(colon == std::string::npos ? "" : problem.substr(0, colon), codec);
  const DrawnText reason =
      SpellBytes(colon == std::string::npos ? problem : problem.substr(colon + 2), codec);
  const DrawnText colonBlank = SpellCp866(": ");
  const int cells = static_cast<int>(kNodeRowCells);
  DrawnText row;
  for (const bool withUnknown : {true, false}) {
    if (withUnknown && !unknown) continue;
    const DrawnText before =
        SpellCp866(Utf8ToCp866(withUnknown ? "неизвестный адрес (нодлист: " : "нодлист: "));
    const DrawnText after = SpellCp866(withUnknown ? ")" : "");
    const int room = cells - CellsOf(before) - CellsOf(reason) - CellsOf(after) - (path.empty() ? 0 : 2);
    // A path is worth showing while its last name, or a good part of it, can stand.
    if (!path.empty() && room < std::min(CellsOf(path), 12)) continue;
    row = path.empty() ? Joined({before, reason, after})
                       : Joined({before, FitPathFront(path, room), colonBlank, reason, after});
    break;
  }
  if (row.empty()) row = FitDrawn(Joined({SpellCp866(Utf8ToCp866("нодлист: ")), reason}), cells);
  PadDrawn(row, cells);
  return row;
}

}  // namespace

DrawnText NodeRowText(const KnownNodes& nodes, const std::string& typed, int defaultZone,
                      const TextCodec& codec) {
  FidoAddress a;
  if (!TypedAddress(typed, defaultZone, a)) {
    if (nodes.problem.empty()) return SpellCp866(std::string(kNodeRowCells, ' '));
    return Problem(false, nodes, codec);
  }
  const NodeInfo info = LookUpNode(nodes, a);
  if (!info.Known()) {
    if (!nodes.problem.empty()) return Problem(true, nodes, codec);
    return SpellCp866(
        Cells(Utf8ToCp866(nodes.binkdPartly ? "неизвестный адрес: его нет в нодлисте (binkd прочитан не весь)"
                                            : "неизвестный адрес: его нет ни в нодлисте, ни в binkd"),
              kNodeRowCells));
  }
  // The nodelist's words stay in its own bytes: code page 866, or ASCII, which is part of it.
  // What binkd's configuration could not be read for is never claimed.
  const std::string reach = Utf8ToCp866(
      std::string(" │ ") +
      (nodes.binkdPartly && info.Hint() == BinkdHint::kNotCalled ? "binkd: ?" : BinkdHintText(info.Hint())));
  std::string who;
  if (info.listed != nullptr) {
    who = (info.bossOnly ? Utf8ToCp866("поинт узла ") : std::string()) + info.words.name + ", " +
          info.words.place + ", " + info.words.sysop;
    // The node's status stays in sight: the words before it give way. A point's boss comes
    // after its own words, and is the first to go.
    const std::string kind = KindWord(info.listed->kind);
    const size_t room = kNodeRowCells - reach.size() - kind.size();
    if (who.size() > room) who = who.substr(0, room - 1) + "~";
    who += kind;
    if (!info.bossOnly && info.boss != nullptr) who += Utf8ToCp866("; поинт узла ") + info.bossWords.name;
  } else {
    who = Utf8ToCp866("нет в нодлисте");
  }
  return SpellCp866(Cells(who, kNodeRowCells - reach.size()) + reach);
}

bool NodeRowReachable(const KnownNodes& nodes, const std::string& typed, int defaultZone) {
  FidoAddress a;
  return TypedAddress(typed, defaultZone, a) && LookUpNode(nodes, a).Reachable();
}

}  // namespace zelkor
