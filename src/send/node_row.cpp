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

}  // namespace

std::string NodeRowText(const KnownNodes& nodes, const std::string& typed, int defaultZone) {
  FidoAddress a;
  if (!TypedAddress(typed, defaultZone, a))
    return Cells(nodes.problem.empty() ? std::string() : Utf8ToCp866("нодлист: " + nodes.problem),
                 kNodeRowCells);
  const NodeInfo info = LookUpNode(nodes, a);
  if (!info.Known()) {
    std::string why = "неизвестный адрес: его нет ни в нодлисте, ни в binkd";
    if (!nodes.problem.empty()) why = "неизвестный адрес (нодлист: " + nodes.problem + ")";
    return Cells(Utf8ToCp866(why), kNodeRowCells);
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
  return Cells(who, kNodeRowCells - reach.size()) + reach;
}

bool NodeRowReachable(const KnownNodes& nodes, const std::string& typed, int defaultZone) {
  FidoAddress a;
  return TypedAddress(typed, defaultZone, a) && LookUpNode(nodes, a).Reachable();
}

}  // namespace zelkor
