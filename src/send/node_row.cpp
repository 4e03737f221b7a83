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

// Words of the program's own around why the nodelist was not read: the reason names a path.
DrawnText Problem(std::string_view before, const KnownNodes& nodes, std::string_view after,
                  const TextCodec& codec) {
  DrawnText row = SpellCp866(Utf8ToCp866(before));
  const DrawnText problem = SpellBytes(nodes.problem, codec);
  row.insert(row.end(), problem.begin(), problem.end());
  const DrawnText tail = SpellCp866(after);
  row.insert(row.end(), tail.begin(), tail.end());
  row = FitDrawn(row, static_cast<int>(kNodeRowCells));
  PadDrawn(row, static_cast<int>(kNodeRowCells));
  return row;
}

}  // namespace

DrawnText NodeRowText(const KnownNodes& nodes, const std::string& typed, int defaultZone,
                      const TextCodec& codec) {
  FidoAddress a;
  if (!TypedAddress(typed, defaultZone, a)) {
    if (nodes.problem.empty()) return SpellCp866(std::string(kNodeRowCells, ' '));
    return Problem("нодлист: ", nodes, "", codec);
  }
  const NodeInfo info = LookUpNode(nodes, a);
  if (!info.Known()) {
    if (!nodes.problem.empty()) return Problem("неизвестный адрес (нодлист: ", nodes, ")", codec);
    return SpellCp866(
        Cells(Utf8ToCp866("неизвестный адрес: его нет ни в нодлисте, ни в binkd"), kNodeRowCells));
  }
  // The nodelist's words stay in its own bytes: code page 866, or ASCII, which is part of it.
  std::string who;
  if (info.listed != nullptr) {
    who = (info.point ? Utf8ToCp866("поинт узла ") : std::string()) + info.words.name + ", " +
          info.words.place + ", " + info.words.sysop + KindWord(info.listed->kind);
  } else {
    who = Utf8ToCp866("нет в нодлисте");
  }
  const std::string reach = Utf8ToCp866(info.binkdCalls    ? " │ binkd: node"
                                        : info.Reachable() ? " │ binkd: IBN/INA"
                                                           : " │ binkd не звонит");
  return SpellCp866(Cells(who, kNodeRowCells - reach.size()) + reach);
}

bool NodeRowReachable(const KnownNodes& nodes, const std::string& typed, int defaultZone) {
  FidoAddress a;
  return TypedAddress(typed, defaultZone, a) && LookUpNode(nodes, a).Reachable();
}

}  // namespace zelkor
