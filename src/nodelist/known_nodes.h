// What Zelkor knows of the nodes: the lists that NODELIST names (nodelists, point lists, private
// lists) and the "node" lines of binkd's configuration. Both are read once; a node is then looked
// up by address at every keystroke.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fido/binkd_config.h"
#include "fido/fido_address.h"
#include "nodelist/nodelist.h"

namespace zelkor {

// The most of one list that is read, plain or unpacked: a full nodelist is about 1.5 MB.
inline constexpr uint64_t kNodelistMostBytes = uint64_t{16} << 20;

// NODELIST names several lists with this between them: a path hardly holds it, and the
// settings line's ';' starts a comment.
inline constexpr char kNodelistSeparator = '|';

// One list as read: the name the node list shows it by (the file's name, or the nodediff that
// made it current) and its lines.
struct NamedList {
  std::string name;
  Nodelist list;
  std::string failed;  // a newer file taken over, and why ("NODEDIFF.359: CRC не сходится"), or empty
};

struct KnownNodes {
  std::vector<NamedList> lists;          // in the order NODELIST names them; the first listing wins
  BinkdConfig binkd;                     // binkd's configuration, as far as it could be read
  std::vector<FidoAddress> binkdCalls;   // node lines with hosts: binkd calls them
  std::vector<FidoAddress> binkdListed;  // node lines without hosts: known, never called
  std::vector<BinkdDomain> domains;      // binkd's domains, as attach.exe resolves '@domain'
  bool anyDomain = false;                // attach.ini's OUTBOUND takes every domain
  int binkdZone = 0;                     // the zone binkd and attach.exe give an address without one
  // Why a list was not read as it is, the first that was not (UTF-8: "NODEDIFF.359: CRC не
  // сходится, взят NODEDIFF.352", or a path and why nothing of it was read), or empty.
  std::string problem;
  // The same parts apart: the file that failed and why ("NODEDIFF.359: CRC не сходится", or the
  // path that gave nothing and why), and the list read in its place (empty when none was).
  std::string failed, taken;
  bool binkdPartly = false;  // binkd's configuration could not be read whole
  bool Any() const;
  // The line of an address in the first list that has it, and that list; nullptr when none has.
  const NodelistEntry* Find(int zone, int net, int node, int point, const NamedList** from = nullptr) const;
};

// Reads one NODELIST item into lists: a file (plain or packed), or a directory whose newest
// NODELIST.nnn (plain) or NODELIST.Znn/.Ann/.7z... (packed) is read, with the NODEDIFF.nnn after
// it applied, or a path dir/STEM whose newest STEM.nnn is read. Newest is by modification time,
// then by day number (which starts again at 001 in January); only regular files count. A list
// whose first line carries a CRC-16 is checked: one that does not check is said in problem and an
// older good one read instead. False with problem set (one UTF-8 sentence) when nothing could be
// read.
bool ReadNodelistFile(const std::string& path, std::vector<NamedList>& lists, std::string& problem,
                      int defaultZone = 0);
// The same for one list, into out.
bool ReadNodelistFile(const std::string& path, Nodelist& out, std::string& problem);

// The lists NODELIST names ('|' between them; blanks around each path are dropped), then the node
// lines of binkd's configuration at binkdConfig (when it can be read). A list without a Zone line
// takes defaultZone.
KnownNodes LoadKnownNodes(const std::string& nodelistSetting, const std::string& binkdConfig,
                          int defaultZone = 0);

// What binkd does with mail for an address, as the address prompt's row and the node list say it.
enum class BinkdHint {
  kCalls,          // a node line with hosts: binkd calls it
  kDefnode,        // no node line, but defnode: binkd calls by defnode's hosts (DNS), not checked here
  kNoLine,         // no node line and no defnode: binkd does not call it (what an IBN flag does not change)
  kNotCalled,      // a node line without hosts: binkd takes its calls and never calls it
  kUnknownDomain,  // '@domain' that binkd's configuration lacks: attach.exe refuses it (exit 2)
  kNotKnown,       // nothing can tell: binkd's node lines could not be read, nor asked of attach.exe
};
// The hint's words (UTF-8); internet: the list gives the node IBN or INA, which binkd does not read.
std::string BinkdHintText(BinkdHint hint, bool internet = false);

// What binkd's configuration says of an address when it must be asked of attach.exe, which may
// read what Zelkor cannot (binkd's node lines in a file of binkd's user): true when attach.exe
// answered, reach then empty when it does not know either. Given by the address prompt; empty
// where nothing is asked.
using BinkdAsk = std::function<bool(const FidoAddress& address, std::optional<BinkdReach>& reach)>;

// Who an address is. A point without a line of its own is described by its boss's line.
struct NodeInfo {
  const NodelistEntry* listed = nullptr;  // the address's line (a point's boss's, see bossOnly), or nullptr
  const NamedList* from = nullptr;        // the list that line is in
  NodeWords words;                        // the line's name, place and sysop
  bool bossOnly = false;                  // a point known only by its boss's line
  const NodelistEntry* boss = nullptr;    // for a point: its boss's line, or nullptr
  NodeWords bossWords;
  std::optional<BinkdReach> binkd;  // what binkd does with mail for it; nothing: not known
  bool point = false;
  bool unknownDomain = false;  // a domain that binkd does not know
  bool Known() const {
    return listed != nullptr || binkd == BinkdReach::kNode || binkd == BinkdReach::kListed;
  }
  // The list's IBN or INA flag: a boss's flags are not its point's own.
  bool Internet() const { return listed != nullptr && !bossOnly && listed->internet; }
  // The list says the node is Down (a point by its own line only).
  bool Down() const { return listed != nullptr && !bossOnly && listed->kind == NodeKind::kDown; }
  BinkdHint Hint() const;
  // binkd calls it by a node line, and the list does not say it is Down.
  bool Reachable() const { return Hint() == BinkdHint::kCalls && !Down(); }
};
// ask, when given, answers for binkd; where it gives no answer, what Zelkor read of binkd's
// configuration does, as far as it goes: a line found stands, and no line is not known where a
// part could not be read or attach.exe should have answered.
NodeInfo LookUpNode(const KnownNodes& nodes, const FidoAddress& address, const BinkdAsk& ask = {});

}  // namespace zelkor
