#include "send/node_prompt.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/catalogue.h"
#include "base/cp866.h"
#include "nodelist/known_nodes.h"
#include "outbound/attach_ini.h"
#include "platform/coprocess.h"
#include "platform/user_dirs.h"
#include "program/list_popup.h"
#include "program/program.h"
#include "send/binkd_answers.h"
#include "send/node_row.h"

namespace zelkor {
namespace {

// The address prompt's free rows, from the prompt's column: the first inside the pop-up says why a
// nodelist is not read as it is, the third who the typed address is.
constexpr int kRowOfProblem = 13, kRowOfNode = 15, kColOfNode = 10;
// The node list shows at most this many lines (and says how many match).
constexpr size_t kMostListed = 2000;

constexpr uint8_t kRowAttr = 0x3E, kReachableAttr = 0x3F, kErrorAttr = 0x3C;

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
  std::string status;   // CP866: the line's status and its hub or host, or empty
  std::string from;     // the list's name, in the file system's bytes; empty for binkd's lines
};

struct Found {
  std::vector<Listed> lines;  // at most kMostListed
  size_t matching = 0;        // how many match in all
};

// The known nodes that match typed (in the terminal's charset), read as the row reads it: binkd's
// node lines that no list has, then the lists' lines, each address once, with the words of the
// first list that has it (the one the row shows), in address order.
Found Matching(const KnownNodes& nodes, const std::string& typed, int zone, const TextCodec& codec) {
  const TypedText t = ReadTyped(typed, zone);
  const bool address = t.kind == TypedText::Kind::kAddress || t.kind == TypedText::Kind::kIncomplete;
  std::string what = address ? t.start : typed;
  while (!what.empty() && what.back() == ' ') what.pop_back();
  while (!what.empty() && what.front() == ' ') what.erase(0, 1);
  Found found;
  // binkd's nodes that are in no list come first: no list can name them. Their words are the
  // hint the row gives them.
  for (const auto* group : {&nodes.binkdCalls, &nodes.binkdListed})
    for (const FidoAddress& a : *group) {
      const std::string text = FidoAddressText(a) + (a.domain.empty() ? "" : "@" + a.domain);
      if (nodes.Find(a.zone, a.net, a.node, a.point) != nullptr) continue;
      if (text.compare(0, what.size(), what) != 0) continue;
      ++found.matching;
      if (found.lines.size() < kMostListed)
        found.lines.push_back({text, Utf8ToCp866(BinkdHintText(LookUpNode(nodes, a).Hint())), "", ""});
    }
  const std::u32string typedText = codec.Decode(what);
  struct Hit {
    const NodelistEntry* e;
    const NamedList* from;
  };
  std::vector<Hit> hits;
  for (const NamedList& l : nodes.lists)
    for (const NodelistEntry* e : l.list.Matching(typedText, SIZE_MAX)) {
      // A later list's line for an address that a list before it has: that one's words stand
      // for the address, matching or not.
      const NamedList* first = nullptr;
      nodes.Find(e->zone, e->net, e->node, e->point, &first);
      if (first == &l) hits.push_back({e, &l});
    }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.e->zone, a.e->net, a.e->node, a.e->point) <
           std::tie(b.e->zone, b.e->net, b.e->node, b.e->point);
  });
  found.matching += hits.size();
  for (size_t i = 0; i < hits.size() && found.lines.size() < kMostListed; ++i) {
    const NodelistEntry& e = *hits[i].e;
    const NodeWords w = hits[i].from->list.Words(e);
    std::string words = w.name + ", " + w.place + ", " + w.sysop;
    const NamedList* bossFrom = nullptr;
    if (e.point != 0)
      if (const NodelistEntry* boss = nodes.Find(e.zone, e.net, e.node, 0, &bossFrom))
        words += Cp866Sentence(TrId("; поинт узла %s"), {bossFrom->list.Words(*boss).name});
    found.lines.push_back(
        {NodeAddressText(e), words, NodeStatusText(e), nodes.lists.size() > 1 ? hits[i].from->name : ""});
  }
  return found;
}

// One line of the node list: the address, the words, the status in brackets (which stays in
// sight: the words give way), and the list's name at the right end when there are several.
DrawnText ListLine(const Listed& l, size_t cells, const TextCodec& codec) {
  std::string address = l.address;
  address.resize(std::max<size_t>(address.size() + 1, 17), ' ');
  const DrawnText from = l.from.empty() ? DrawnText{} : SpellBytes(" " + l.from, codec);
  const std::string status = l.status.empty() ? "" : " (" + l.status + ")";
  const int room = std::max(static_cast<int>(cells) - CellsOf(from), 1);
  const int wordsRoom = std::max(room - static_cast<int>(address.size() + status.size()), 1);
  DrawnText line = FitDrawn(SpellCp866(address), room);
  const DrawnText words = FitDrawn(SpellCp866(l.words), wordsRoom);
  line.insert(line.end(), words.begin(), words.end());
  const DrawnText after = SpellCp866(status);
  line.insert(line.end(), after.begin(), after.end());
  line = FitDrawn(line, room);
  PadDrawn(line, room);
  line.insert(line.end(), from.begin(), from.end());
  return FitDrawn(line, static_cast<int>(cells));
}

void ChooseNode(Program& p, const KnownNodes& nodes, int zone, std::string& text) {
  const Found found = Matching(nodes, text, zone, p.kit.Codec());
  const std::string header =
      found.lines.empty() ? Tr("Узлы: нет совпадений").bytes()
      : found.matching > found.lines.size()
          ? Tr("Узлы: первые %s из %s", {std::to_string(found.lines.size()), std::to_string(found.matching)})
                .bytes()
          : Tr("Узлы").bytes();
  const DrawnText problem = NodelistProblemRow(nodes, p.kit.Codec());
  ListPopup list{
      .shape = ListPopupShape(4, 3, 77, 22, header),
      // The list in use is not the newest: said under the lines, as the prompt says it.
      .footerRows = problem.empty() ? 0 : 1,
      .count = [&found] { return static_cast<int>(found.lines.size()); },
      .line =
          [&found, &p](int i, size_t cells) {
            return ListLine(found.lines[static_cast<size_t>(i)], cells, p.kit.Codec());
          },
      .footer =
          [&p, &problem](int row) {
            DrawnText line = problem;
            PadDrawn(line, 72);
            p.kit.PutDrawnInWindow(FitDrawn(line, 72), row, 1, 0x1C);
          },
  };
  Window w = 0;
  const int chosen = RunListPopup(p.kit, w, list);
  if (chosen >= 0) text = found.lines[static_cast<size_t>(chosen)].address;
}

uint8_t AttrOf(NodeRowTone tone) {
  switch (tone) {
    case NodeRowTone::kReachable: return kReachableAttr;
    case NodeRowTone::kError: return kErrorAttr;
    default: return kRowAttr;
  }
}

}  // namespace

void AddNodeHelp(Program& p, EditLineField& field) {
  const KnownNodes& nodes = Nodes(p);
  if (!nodes.Any() && nodes.problem.empty()) return;  // the prompt as it always was
  // An address without a zone takes the one attach.exe will give it: binkd's, else ADDRESS's.
  const int zone = nodes.binkdZone != 0 ? nodes.binkdZone : DefaultZone(p);
  // binkd's answer comes from attach.exe where Zelkor cannot read binkd's configuration whole, and
  // where attach.exe has the mailer's identity (it then reads the system's configuration, which
  // is the one that counts). One attach.exe for the prompt, asked each address once.
  const std::string attachExe = p.frame.homeDir + "attach.exe";
  BinkdAsk ask;
  if (nodes.binkdPartly || RunsWithOwnersIds(attachExe)) {
    auto answers = std::make_shared<BinkdAnswers>(attachExe);
    ask = [answers](const FidoAddress& a, std::optional<BinkdReach>& reach) {
      return answers->Ask(a, reach);
    };
  }
  const DrawnText problem = NodelistProblemRow(nodes, p.kit.Codec());
  field.shown = [&p, &nodes, zone, ask, problem](const std::string& text) {
    if (!problem.empty()) p.kit.PutDrawn(problem, kRowOfProblem, kColOfNode, kErrorAttr);
    const NodeRow row = NodeRowFor(nodes, text, zone, ask);
    p.kit.PutDrawn(row.cells, kRowOfNode, kColOfNode, AttrOf(row.tone));
  };
  field.extraScan = kNodeListScan;
  field.extra = [&p, &nodes, zone](std::string& text) { ChooseNode(p, nodes, zone, text); };
}

}  // namespace zelkor
