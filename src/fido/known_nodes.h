// What Zelkor knows of the nodes: the nodelist that NODELIST names and the "node" lines of binkd's
// configuration. Both are read once; a node is then looked up by address at every keystroke.
#pragma once

#include <string>
#include <vector>

#include "fido/fido_address.h"
#include "fido/nodelist.h"

namespace zelkor {

// The most of a nodelist file that is read: a full one is about 1.5 MB.
inline constexpr uint64_t kNodelistMostBytes = uint64_t{16} << 20;

struct KnownNodes {
  Nodelist nodelist;
  std::vector<FidoAddress> binkdCalls;   // node lines with hosts: binkd calls them
  std::vector<FidoAddress> binkdListed;  // node lines without hosts: known, never called
  std::string problem;                   // why no nodelist could be read (UTF-8), or empty
  bool Any() const { return nodelist.Size() > 0 || !binkdCalls.empty() || !binkdListed.empty(); }
};

// Reads the nodelist at path: a file, or a directory whose newest NODELIST.nnn (any letter case,
// newest by modification time) is read. Only regular files are read, without blocking and no
// further than kNodelistMostBytes. False with problem set (one UTF-8 sentence) when there is
// nothing to read: missing, not a regular file, packed (a directory holding only packed ones
// too), too big, or not a nodelist at all.
bool ReadNodelistFile(const std::string& path, Nodelist& out, std::string& problem);

// The nodelist (when nodelistPath is not empty) and the node lines of binkd's configuration at
// binkdConfig (when it can be read).
KnownNodes LoadKnownNodes(const std::string& nodelistPath, const std::string& binkdConfig);

// The binkd configuration attach.exe would read: BINKD in attach.ini, else binkd's usual place.
std::string BinkdConfigOf(const std::string& attachIni,
                          const std::string& defaultBinkdConfig = "/etc/binkd/binkd.cfg");

// Who an address is. A point is described by its boss node's nodelist line.
struct NodeInfo {
  const NodelistEntry* listed = nullptr;  // the nodelist line, or nullptr
  NodeWords words;                        // the line's name, place and sysop
  bool binkdCalls = false;                // a node line with hosts
  bool binkdListed = false;               // a node line without hosts
  bool point = false;                     // a point: listed is its boss's line
  bool Known() const { return listed != nullptr || binkdCalls || binkdListed; }
  // binkd can reach it: a node line with hosts, or an IBN/INA flag in the nodelist (a point is
  // reached only through a node line: its boss's flags are not its own).
  bool Reachable() const { return binkdCalls || (!point && listed != nullptr && listed->internet); }
};
NodeInfo LookUpNode(const KnownNodes& nodes, const FidoAddress& address);

}  // namespace zelkor
