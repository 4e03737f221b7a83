// The address prompt's third row: who the typed address is, and whether binkd can reach it.
#pragma once

#include <string>

namespace zelkor {

struct KnownNodes;

// The cells the row has: the pop-up's inner width less a blank on each side.
inline constexpr size_t kNodeRowCells = 61;

// The row for typed (CP866, as the line editor holds it), exactly kNodeRowCells cells of CP866:
// the node's system name, place and sysop and how binkd reaches it; "unknown" for an address
// known to neither the nodelist nor binkd; why the nodelist could not be read when typed is no
// address yet. An address without a zone takes defaultZone; one ending in '/' shows its net's
// host.
std::string NodeRowText(const KnownNodes& nodes, const std::string& typed, int defaultZone);

// Whether the reach part of the row says binkd reaches the node (the row's colours follow it).
bool NodeRowReachable(const KnownNodes& nodes, const std::string& typed, int defaultZone);

}  // namespace zelkor
