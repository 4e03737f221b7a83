// The address prompt's rows: who the typed address is and what binkd will do with it, and why a
// nodelist is not read as it is.
#pragma once

#include <cstdint>
#include <string>

#include "base/spelling.h"
#include "fido/fido_address.h"
#include "nodelist/known_nodes.h"

namespace zelkor {

// The cells the rows have: the pop-up's inner width less a blank on each side.
inline constexpr size_t kNodeRowCells = 61;

// What the prompt's text is, read once for the row and for the node list.
struct TypedText {
  enum class Kind { kEmpty, kAddress, kIncomplete, kWords };
  Kind kind = Kind::kEmpty;
  FidoAddress address;  // kAddress: the address, without a zone the default one
  std::string missing;  // kIncomplete: what the address lacks (UTF-8: "номера узла")
  // kAddress and kIncomplete: the address as the node list looks for it, from its start: ".0"
  // (the node itself) and "@domain" left out, so that the list shows what the row names.
  std::string start;
};
// typed (in the locale's charset) trimmed of blanks: an address (zone:net/node[.point][@domain],
// the zone defaultZone's when none is given); the start of one, which lacks a part ("2:5020/",
// "2:", "17", "2:5020/17."); empty; or words to look for.
TypedText ReadTyped(const std::string& typed, int defaultZone);

// How the row is drawn: kReachable when binkd calls the node by a node line (and the list does not
// say it is Down), kError for an address that is not complete.
enum class NodeRowTone { kPlain, kReachable, kError };
struct NodeRow {
  DrawnText cells;  // exactly kNodeRowCells
  NodeRowTone tone = NodeRowTone::kPlain;
};

// The row for typed (CP866, as the line editor holds it): the node's name, place, sysop and status
// (the nodelist's CP866) and what binkd does with mail for it ("unknown" for an address known to
// neither); for the start of an address, what it lacks; blanks for words or nothing. An address
// without a zone takes defaultZone. ask answers for binkd where Zelkor cannot (LookUpNode).
NodeRow NodeRowFor(const KnownNodes& nodes, const std::string& typed, int defaultZone,
                   const BinkdAsk& ask = {});

// The row that says why a nodelist was not read as it is: which list was read in place of which
// file, and why that one was not ("нодлист NODELIST.345, а не NODEDIFF.352: CRC не сходится"), or
// "нодлист: ", the path and why nothing of it was read (the path, spelled with codec, gives way
// first; the reason stays whole); exactly kNodeRowCells, empty when every list was read as it is.
DrawnText NodelistProblemRow(const KnownNodes& nodes, const TextCodec& codec);

// A text of the program (its id, TrId) with parts that are not its words put in at its %s, as
// they are: the list's words (CP866), or names drawn as spelled. The text is looked up with a
// mark for each part, which then gives way to it, so a translation may move them.
std::string Cp866Sentence(const char* russian, std::initializer_list<std::string_view> cp866Parts);
DrawnText DrawnSentence(const char* russian, std::initializer_list<DrawnText> parts);

// The status the list gives a line and the hub or host it belongs to, as the node list shows them
// ("Hub", "Pvt, хаб 2:5020/100", "Host, регион 50"); empty for a node of its host with no keyword.
std::string NodeStatusText(const NodelistEntry& e);

}  // namespace zelkor
