// What attach.exe takes from binkd's configuration: the domains with their outbounds, the node's
// own addresses, and kill-old-bsy. Read as binkd reads it, so that a file goes where binkd
// looks for it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zelkor {

struct BinkdDomain {
  std::string name;
  std::string outbound;  // the domain's outbound directory, without a trailing '/'
  int zone = 0;          // its default zone
  std::string aliasFor;  // for "domain NAME alias-for OTHER": OTHER
};

struct BinkdAddress {
  int zone = 0;
  std::string domain;  // as written after '@'; empty when none
};

// A "node" line: the node's address as written (binkd completes it from the first own address)
// and whether it names hosts to call ("-" or nothing: binkd does not call the node).
struct BinkdNode {
  std::string address;
  bool calls = false;
};

struct BinkdConfig {
  bool opened = false;  // the first file could be read
  std::vector<BinkdDomain> domains;
  std::vector<BinkdAddress> addresses;  // the "address" lines, in order
  std::vector<BinkdNode> nodes;         // the "node" lines, in order
  std::chrono::seconds killOldBsy{0};   // 0: not set
  std::vector<std::string> warnings;    // includes not followed, one sentence each
  // Includes this user may not read (Debian's 0600 binkd.inc with the node lines and their
  // passwords, read by binkd's user alone): no warning, but what they say is unknown.
  std::vector<std::string> unreadable;
};

// Reads path and the files it includes. Each file is read once: an include of a file already
// read (a loop, or the same file twice) is not followed, and a warning says so.
BinkdConfig ReadBinkdConfig(const std::string& path);

// The words of one configuration line as binkd splits them: blanks separate, "..." holds blanks,
// '\' escapes (\n, \t, \xHH, octal, or the character itself), %NAME% is the environment
// variable, %% a '%', and a word starting with '#' ends the line.
std::vector<std::string> BinkdWords(const std::string& line);

// A time as binkd writes it: seconds, or numbers each followed by w, d, h, m or s ("12h",
// "1h30m"). False when it is not one.
bool ParseBinkdTime(const std::string& text, std::chrono::seconds& out);

// The domain named name (letter case aside), aliases followed to the domain they stand for;
// nullptr when there is none.
const BinkdDomain* FindBinkdDomain(const BinkdConfig& config, const std::string& name);

// The domain binkd gives an address written without one: the first domain whose default zone is
// zone, else the domain of the first own address in that zone, else of the first own address,
// else the first domain. nullptr when there are no domains.
const BinkdDomain* DomainOfZone(const BinkdConfig& config, int zone);

}  // namespace zelkor
