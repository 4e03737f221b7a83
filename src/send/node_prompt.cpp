#include "send/node_prompt.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/cp866.h"
#include "fido/known_nodes.h"
#include "platform/user_dirs.h"
#include "program/list_popup.h"
#include "program/program.h"
#include "send/node_row.h"

namespace zelkor {
namespace {

// The address prompt's free row: the third inside the pop-up, from the prompt's column.
constexpr int kRowOfNode = 15, kColOfNode = 10;
constexpr size_t kMostListed = 2000;

// The zone of the ADDRESS setting ("2:5020/XX.X" gives 2): an address typed without one takes it.
int DefaultZone(const Program& p) {
  const std::string& a = p.settings.address;
  const size_t colon = a.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 4) return 0;
  int zone = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (a[i] < '0' || a[i] > '9') return 0;
    zone = zone * 10 + (a[i] - '0');
  }
  return zone;
}

const KnownNodes& Nodes(Program& p) {
  if (!p.send.knownNodes) {
    const std::string attachIni = PlaceAttachIni(p.frame.homeDir, p.frame.userDirs);
    KnownNodes known = LoadKnownNodes(p.settings.nodelist,
                                      BinkdConfigOf(attachIni, p.send.defaultBinkdConfig), DefaultZone(p));
    known.anyDomain = AttachIniTakesAnyDomain(attachIni);
    p.send.knownNodes = std::make_shared<const KnownNodes>(std::move(known));
  }
  return *p.send.knownNodes;
}

struct Listed {
  std::string address;  // ASCII
  std::string words;    // CP866
  std::string from;     // the list's name, in the file system's bytes; empty for binkd's lines
};

// The known nodes that match typed (in the terminal's charset): binkd's node lines that no list
// has, then the lists' lines, each address once (the first list that has it).
std::vector<Listed> Matching(const KnownNodes& nodes, const std::string& typed, const TextCodec& codec) {
  std::string t = typed;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  std::vector<Listed> found;
  // binkd's nodes that are in no list come first: no list can name them. Their words are the
  // hint the row gives them.
  for (const auto* group : {&nodes.binkdCalls, &nodes.binkdListed})
    for (const FidoAddress& a : *group) {
      const std::string text = FidoAddressText(a) + (a.domain.empty() ? "" : "@" + a.domain);
      if (nodes.Find(a.zone, a.net, a.node, a.point) != nullptr) continue;
      if (text.compare(0, t.size(), t) == 0)
        found.push_back({text, Utf8ToCp866(BinkdHintText(LookUpNode(nodes, a).Hint())), ""});
    }
  const std::u32string typedText = codec.Decode(t);
  struct Hit {
    const NodelistEntry* e;
    const NamedList* from;
  };
  std::vector<Hit> hits;
  for (const NamedList& l : nodes.lists)
    for (const NodelistEntry* e : l.list.Matching(typedText, kMostListed)) hits.push_back({e, &l});
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.e->zone, a.e->net, a.e->node, a.e->point) <
           std::tie(b.e->zone, b.e->net, b.e->node, b.e->point);
  });
  for (size_t i = 0; i < hits.size() && found.size() < kMostListed; ++i) {
    const NodelistEntry& e = *hits[i].e;
    if (i > 0 &&
        std::tie(e.zone, e.net, e.node, e.point) ==
            std::tie(hits[i - 1].e->zone, hits[i - 1].e->net, hits[i - 1].e->node, hits[i - 1].e->point))
      continue;  // a later list's line for an address listed already
    const NodeWords w = hits[i].from->list.Words(e);
    std::string words = w.name + ", " + w.place + ", " + w.sysop;
    const NamedList* bossFrom = nullptr;
    if (e.point != 0)
      if (const NodelistEntry* boss = nodes.Find(e.zone, e.net, e.node, 0, &bossFrom))
        words += Utf8ToCp866("; поинт узла ") + bossFrom->list.Words(*boss).name;
    found.push_back({NodeAddressText(e), words, nodes.lists.size() > 1 ? hits[i].from->name : ""});
  }
  return found;
}

void ChooseNode(Program& p, const KnownNodes& nodes, std::string& text) {
  const std::vector<Listed> found = Matching(nodes, text, p.kit.Codec());
  ListPopup list{
      .shape = {.left = 4,
                .top = 3,
                .right = 77,
                .bottom = 22,
                .windowAttr = 0x1E,
                .frameAttr = 0x1B,
                .headerAttr = 0x5F,
                .header = Utf8ToCp866(found.empty() ? "Узлы: нет совпадений" : "Узлы")},
      .count = [&found] { return static_cast<int>(found.size()); },
      .line =
          [&found, &p](int i, size_t cells) {
            const Listed& l = found[static_cast<size_t>(i)];
            std::string address = l.address;
            address.resize(std::max<size_t>(address.size() + 1, 17), ' ');
            // The list's name at the right end, the words cut before it.
            const DrawnText from = l.from.empty() ? DrawnText{} : SpellBytes(" " + l.from, p.kit.Codec());
            const int room = static_cast<int>(cells) - CellsOf(from);
            DrawnText line = FitDrawn(SpellCp866(address + l.words), std::max(room, 1));
            PadDrawn(line, std::max(room, 1));
            line.insert(line.end(), from.begin(), from.end());
            return FitDrawn(line, static_cast<int>(cells));
          },
  };
  Window w = 0;
  const int chosen = RunListPopup(p.kit, w, list);
  if (chosen >= 0) text = found[static_cast<size_t>(chosen)].address;
}

}  // namespace

void AddNodeHelp(Program& p, EditLineField& field) {
  const KnownNodes& nodes = Nodes(p);
  if (!nodes.Any() && nodes.problem.empty()) return;  // the prompt as it always was
  // An address without a zone takes the one attach.exe will give it: binkd's, else ADDRESS's.
  const int zone = nodes.binkdZone != 0 ? nodes.binkdZone : DefaultZone(p);
  field.shown = [&p, &nodes, zone](const std::string& text) {
    const uint8_t attr = NodeRowReachable(nodes, text, zone) ? 0x3F : 0x3E;
    p.kit.PutDrawn(NodeRowText(nodes, text, zone, p.kit.Codec()), kRowOfNode, kColOfNode, attr);
  };
  field.extraScan = kNodeListScan;
  field.extra = [&p, &nodes](std::string& text) { ChooseNode(p, nodes, text); };
}

}  // namespace zelkor
