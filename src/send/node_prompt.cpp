#include "send/node_prompt.h"

#include <memory>
#include <string>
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

const KnownNodes& Nodes(Program& p) {
  if (!p.send.knownNodes) {
    const std::string attachIni = PlaceAttachIni(p.frame.homeDir, p.frame.userDirs);
    p.send.knownNodes = std::make_shared<const KnownNodes>(
        LoadKnownNodes(p.settings.nodelist, BinkdConfigOf(attachIni, p.send.defaultBinkdConfig)));
  }
  return *p.send.knownNodes;
}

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

struct Listed {
  std::string address;  // ASCII
  std::string words;    // CP866
};

std::vector<Listed> Matching(const KnownNodes& nodes, const std::string& typed) {
  std::string t = typed;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  std::vector<Listed> found;
  // binkd's nodes that are not in the nodelist come first: the nodelist cannot name them.
  for (const auto* group : {&nodes.binkdCalls, &nodes.binkdListed})
    for (const FidoAddress& a : *group) {
      const std::string text = FidoAddressText(a);
      if (a.point == 0 && nodes.nodelist.Find(a.zone, a.net, a.node) != nullptr) continue;
      if (text.compare(0, t.size(), t) == 0) found.push_back({text, Utf8ToCp866("binkd: node")});
    }
  for (const NodelistEntry* e : nodes.nodelist.Matching(t, kMostListed)) {
    const NodeWords w = nodes.nodelist.Words(*e);
    found.push_back({NodeAddressText(e->zone, e->net, e->node), w.name + ", " + w.place + ", " + w.sysop});
  }
  return found;
}

void ChooseNode(Program& p, const KnownNodes& nodes, std::string& text) {
  const std::vector<Listed> found = Matching(nodes, text);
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
          [&found](int i, size_t cells) {
            std::string address = found[static_cast<size_t>(i)].address;
            address.resize(std::max<size_t>(address.size() + 1, 17), ' ');
            std::string line = address + found[static_cast<size_t>(i)].words;
            if (line.size() > cells) line = line.substr(0, cells - 1) + "~";
            return SpellCp866(line);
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
  const int zone = DefaultZone(p);
  field.shown = [&p, &nodes, zone](const std::string& text) {
    const uint8_t attr = NodeRowReachable(nodes, text, zone) ? 0x3F : 0x3E;
    p.kit.PutDrawn(NodeRowText(nodes, text, zone, p.kit.Codec()), kRowOfNode, kColOfNode, attr);
  };
  field.extraScan = kNodeListScan;
  field.extra = [&p, &nodes](std::string& text) { ChooseNode(p, nodes, text); };
}

}  // namespace zelkor
