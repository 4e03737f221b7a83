// The address prompt's third row: who the typed address is, and whether binkd can reach it.
#pragma once

#include <string>

#include "base/spelling.h"

namespace zelkor {

struct KnownNodes;

// The cells the row has: the pop-up's inner width less a blank on each side.
inline constexpr size_t kNodeRowCells = 61;

// The row for typed (CP866, as the line editor holds it), exactly kNodeRowCells cells: the
// node's system name, place and sysop (the nodelist's CP866) and how binkd reaches it; "unknown"
// for an address known to neither the nodelist nor binkd; why the nodelist could not be read
// (its path spelled with codec) when typed is no address yet. An address without a zone takes
// defaultZone; one ending in '/' shows its net's host.
DrawnText NodeRowText(const KnownNodes& nodes, const std::string& typed, int defaultZone,
                      const TextCodec& codec);

// Whether the reach part of the row says binkd reaches the node (the row's colours follow it).
bool NodeRowReachable(const KnownNodes& nodes, const std::string& typed, int defaultZone);

}  // namespace zelkor
