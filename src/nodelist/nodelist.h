// The FidoNet nodelist in its distribution form, with the point lists that come beside it: who an
// address is, and whether it can be reached over the Internet. The text is kept as it was read
// (code page 866 or ASCII, the usual forms) and indexed by address; a node's words are cut out of
// its line only when they are asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// The keyword a nodelist line starts with; kNode for the empty one (and for "Point").
enum class NodeKind : uint8_t { kNode, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown };

struct NodelistEntry {
  uint16_t zone = 0, net = 0, node = 0;
  uint16_t point = 0;  // not 0: a point of zone:net/node, from a point list or a Point line
  NodeKind kind = NodeKind::kNode;
  bool internet = false;  // an IBN or INA flag: the system takes binkp calls
  uint16_t hub = 0;       // a node's hub (its node number in the net); 0: the net's host, or none
  uint16_t region = 0;    // the region the node's net lies in; 0: none (a zone's own nets)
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
  // Reads a nodelist, a point list, or a nodelist with point lists after it. Lines end at CR LF,
  // LF or CR, Ctrl+Z ends the text, ';' starts a comment line. A data line is
  // "keyword,number,name,place,sysop,phone,speed[,flags]": Zone sets the zone and its net, Region
  // and Host the net, the other keywords (none, Hub, Pvt, Hold, Down) give a node of that net.
  // Points, in the forms sysops get them:
  // - "Point,number,..." under a node line: a point of that node;
  // - "Boss,zone:net/node" (the Boss form of point lists, in a file of its own or after the
  //   nodelist): the lines after it (keyword none, Point, Pvt, Hold or Down) are that boss's
  //   points, until the next Boss, Zone, Region or Host line;
  // - the Fake Net form, points listed as the nodes of their boss's fake net, is a nodelist
  //   segment and is read as one: its addresses are the ones mail to those points goes to.
  // Lines before any Zone line take defaultZone (0: such lines are passed over). A line that is
  // none of these is counted in BadLines and passed over; nothing in the text can make this fail
  // or take more than one pass.
  static Nodelist Parse(std::string text, int defaultZone = 0);

  size_t Size() const { return entries_.size(); }
  int BadLines() const { return badLines_; }
  const std::string& Text() const { return text_; }

  // The line of zone:net/node.point, or nullptr; of two lines with the same address, the first.
  const NodelistEntry* Find(int zone, int net, int node, int point = 0) const;
  NodeWords Words(const NodelistEntry& e) const;
  // The words of the line (name, place and sysop decoded from code page 866, blanks for
  // underscores) folded for matching, as Matching compares them.
  std::u32string FoldedWords(const NodelistEntry& e) const;

  // The entries in address order, each address once (the first of its lines).
  const std::vector<NodelistEntry>& Entries() const { return entries_; }

  // The lines that match typed, in address order, each address once, at most limit of them: typed
  // is the start of the line's address (with or without its zone), or the start of a word of its
  // name, place or sysop (letter case aside, a blank matching an underscore). typed is Unicode:
  // the caller decodes what was typed with the terminal's charset. Empty typed matches every line.
  std::vector<const NodelistEntry*> Matching(std::u32string_view typed, size_t limit) const;

 private:
  void FoldWords(const NodelistEntry& e, std::u32string& words) const;  // FoldedWords, into words

  std::string text_;
  std::vector<NodelistEntry> entries_;  // sorted by address, one per address
  int badLines_ = 0;
};

// "zone:net/node", with ".point" for a point.
std::string NodeAddressText(int zone, int net, int node, int point = 0);
std::string NodeAddressText(const NodelistEntry& e);

// The CRC-16 that a distribution list's first line carries (";A ... : 12345"): the XMODEM CRC
// of every line after the first, each ended by CR LF, up to Ctrl+Z. found is false when the first
// line carries none (a private list, a point list of its own).
struct ListCrc {
  bool found = false;
  uint16_t stated = 0, computed = 0;
  bool Good() const { return !found || stated == computed; }
};
ListCrc CheckListCrc(std::string_view text);
uint16_t Crc16(std::string_view bytes, uint16_t crc = 0);

// Applies a nodediff to the list it was made for: the diff's first line is the old list's first
// line, then commands Ann (add the next nn lines of the diff), Cnn (copy nn lines of the old
// list), Dnn (delete nn lines of the old list). False, with why set (a UTF-8 sentence), when the
// diff is not for this list or does not fit it; out is then left as it was.
bool ApplyNodediff(std::string_view oldList, std::string_view diff, std::string& out, std::string& why);

}  // namespace zelkor
