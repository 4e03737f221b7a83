// What Zelkor knows of the nodes: the lists that NODELIST names (nodelists, point lists, private
// lists) and the "node" lines of binkd's configuration. Both are read once; a node is then looked
// up by address at every keystroke.
#pragma once

#include <string>
#include <vector>

#include "fido/binkd_config.h"
#include "fido/fido_address.h"
#include "fido/nodelist.h"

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
};

struct KnownNodes {
  std::vector<NamedList> lists;          // in the order NODELIST names them; the first listing wins
  std::vector<FidoAddress> binkdCalls;   // node lines with hosts: binkd calls them
  std::vector<FidoAddress> binkdListed;  // node lines without hosts: known, never called
  std::vector<BinkdDomain> domains;      // binkd's domains, as attach.exe resolves '@domain'
  bool anyDomain = false;                // attach.ini's OUTBOUND takes every domain
  int binkdZone = 0;                     // the zone binkd and attach.exe give an address without one
  std::string problem;                   // why a list was not read as it is (UTF-8), or empty
  bool binkdPartly = false;              // binkd's configuration could not be read whole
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

// The binkd configuration attach.exe would read: BINKD in attach.ini, else binkd's usual place.
std::string BinkdConfigOf(const std::string& attachIni,
                          const std::string& defaultBinkdConfig = "/etc/binkd/binkd.cfg");
// Whether attach.ini names an OUTBOUND of its own, which takes any domain.
bool AttachIniTakesAnyDomain(const std::string& attachIni);

// What binkd does with mail for an address, as attach.exe decides it: the one answer the address
// prompt's row, the node list and attach.exe give.
enum class BinkdHint {
  kCalls,          // a node line with hosts
  kInternet,       // an IBN or INA flag in the list: binkd finds it by the nodelist
  kNotCalled,      // known, but binkd does not call it (a node line without hosts, no flag)
  kUnknownDomain,  // '@domain' that binkd's configuration lacks: attach.exe refuses it (exit 2)
};
// The hint's words (UTF-8).
const char* BinkdHintText(BinkdHint hint);

// Who an address is. A point without a line of its own is described by its boss's line.
struct NodeInfo {
  const NodelistEntry* listed = nullptr;  // the address's line (a point's boss's, see bossOnly), or nullptr
  const NamedList* from = nullptr;        // the list that line is in
  NodeWords words;                        // the line's name, place and sysop
  bool bossOnly = false;                  // a point known only by its boss's line
  const NodelistEntry* boss = nullptr;    // for a point: its boss's line, or nullptr
  NodeWords bossWords;
  bool binkdCalls = false;   // a node line with hosts
  bool binkdListed = false;  // a node line without hosts
  bool point = false;
  bool unknownDomain = false;  // a domain that binkd does not know
  bool Known() const { return listed != nullptr || binkdCalls || binkdListed; }
  // What binkd does: a boss's flags are not its point's own, so a point known only by its boss's
  // line is reached only through a node line.
  BinkdHint Hint() const;
  bool Reachable() const { return Hint() == BinkdHint::kCalls || Hint() == BinkdHint::kInternet; }
};
NodeInfo LookUpNode(const KnownNodes& nodes, const FidoAddress& address);

}  // namespace zelkor
