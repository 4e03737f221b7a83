// The FidoNet nodelist in its distribution form: who an address is, and whether it can be reached
// over the Internet. The text is kept as it was read (code page 866 or ASCII, the usual forms) and
// indexed by address; a node's words are cut out of its line only when they are asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// The keyword a nodelist line starts with; kNode for the empty one.
enum class NodeKind : uint8_t { kNode, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown };

struct NodelistEntry {
  uint16_t zone = 0, net = 0, node = 0;
  NodeKind kind = NodeKind::kNode;
  bool internet = false;  // an IBN or INA flag: the node takes binkp calls
  uint32_t start = 0;     // where its line lies in the text
  uint32_t length = 0;
};

// A node's words for the screen: underscores turned into blanks, the bytes otherwise as the
// nodelist has them.
struct NodeWords {
  std::string name, place, sysop;
};

class Nodelist {
 public:
  // Reads the nodelist in text: lines end at CR LF, LF or CR, Ctrl+Z ends the text, ';' starts a
  // comment line. A data line is "keyword,number,name,place,sysop,phone,speed[,flags]"; Zone sets
  // the zone and its net, Region and Host the net, the other keywords give a node of that net. A
  // line that is none of these is counted in BadLines and passed over; nothing in the text can
  // make this fail or take more than one pass.
  static Nodelist Parse(std::string text);

  size_t Size() const { return entries_.size(); }
  int BadLines() const { return badLines_; }

  // The line of zone:net/node, or nullptr.
  const NodelistEntry* Find(int zone, int net, int node) const;
  NodeWords Words(const NodelistEntry& e) const;

  // The nodes that match typed, in address order, at most limit of them: typed is the start of
  // the node's address (with or without its zone), or the start of a word of its name, place or
  // sysop (letter case aside, a blank matching an underscore). Empty typed matches every node.
  std::vector<const NodelistEntry*> Matching(std::string_view typed, size_t limit) const;

 private:
  std::string text_;
  std::vector<NodelistEntry> entries_;  // sorted by address
  int badLines_ = 0;
};

// "zone:net/node".
std::string NodeAddressText(int zone, int net, int node);

}  // namespace zelkor
