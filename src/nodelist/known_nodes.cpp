#include "nodelist/known_nodes.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/catalogue.h"
#include "nodelist/list_file.h"
#include "platform/errors.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

// A list file in a directory: STEM.nnn (plain, nnn the day of the year) or STEM.Lnn (packed, the
// day's first digit replaced by the archiver's letter), or an archive's own extension.
struct Candidate {
  std::string name, path;
  time_t mtime = 0;
  int day = -1;    // the day of the year the name gives (its last two digits for a packed .Lnn); -1: none
  int digits = 0;  // how many digits of the day the name gives: 3, or 2 for a packed .Lnn
};

bool ListExtension(const std::string& e, Candidate& c) {
  c.day = -1;
  c.digits = 0;
  if (e.size() == 3 && Digit(e[0]) && Digit(e[1]) && Digit(e[2])) {
    c.day = (e[0] - '0') * 100 + (e[1] - '0') * 10 + (e[2] - '0');
    c.digits = 3;
    return true;
  }
  if (e.size() == 3 && Letter(e[0]) && Digit(e[1]) && Digit(e[2])) {
    c.day = (e[1] - '0') * 10 + (e[2] - '0');
    c.digits = 2;
    return true;
  }
  for (const char* x : {"zip", "7z", "rar", "lzh", "arj", "arc"})
    if (strcasecmp(e.c_str(), x) == 0) return true;
  return false;
}

// Whether the day a names is later than the day b names, a year's turn allowed: 003 comes after
// 360. Lists come weekly, so the later of two is the one less than half a year ahead. A packed
// name gives the last two digits only: Z04 comes after Z62 (day 4 after day 362), on a ring of 100.
bool LaterDay(const Candidate& a, const Candidate& b) {
  if (a.day < 0 || b.day < 0) return false;
  const int ring = a.digits == 3 && b.digits == 3 ? 366 : 100;
  const int ahead = ((a.day - b.day) % ring + ring) % ring;
  return ahead > 0 && ahead < ring / 2;
}

bool Newer(const Candidate& a, const Candidate& b) {
  if (a.mtime != b.mtime) return a.mtime > b.mtime;
  if (LaterDay(a, b) || LaterDay(b, a)) return LaterDay(a, b);
  return a.name > b.name;
}

// The regular files STEM.ext in dir (STEM in any letter case), newest first. A directory, FIFO or
// anything else of such a name is passed over, whatever its time.
std::vector<Candidate> ListFiles(const std::string& dir, const std::string& stem, std::string& problem) {
  std::vector<Candidate> found;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    problem = dir + ": " + ErrorText(LastSystemError());
    return found;
  }
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= stem.size() + 1 || strncasecmp(name.c_str(), stem.c_str(), stem.size()) != 0 ||
        name[stem.size()] != '.')
      continue;
    Candidate c{name, Joined(dir, name)};
    if (!ListExtension(name.substr(stem.size() + 1), c)) continue;
    struct stat st {};
    if (stat(c.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    c.mtime = st.st_mtime;
    found.push_back(c);
  }
  closedir(d);
  std::sort(found.begin(), found.end(), Newer);
  return found;
}

// The first line of a text, without its line end.
std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n\x1A")); }

// What a list's reading says when it did not take the newest file as it is: the first file that
// failed and why, and the list taken in its place.
std::string Fallback(const std::string& failed, const std::string& taken) {
  if (failed.empty()) return {};
  const size_t colon = failed.find(": ");
  return colon != std::string::npos && failed.compare(0, colon, taken) == 0
             ? TrLocal("%s, взят как есть", {failed})
             : TrLocal("%s, взят %s", {failed, taken});
}

// Why a text read as a list gives no nodes.
std::string NoNodes(const Nodelist& list) {
  return list.BadLines() > 0 ? TrLocal("не нодлист") : TrLocal("в нодлисте нет узлов");
}

// Applies the nodediffs that follow text (its first line is theirs): each diff starts with the
// first line of the list it applies to, so they are applied as long as one fits what is current,
// and name follows the one that made the list. A diff that does not apply or check leaves the
// last good list. say takes the first thing that went wrong. With checkEach, each list a diff
// makes is checked by its CRC; without, only the last one is, the list given itself when no diff
// fits (a good last list comes from good lists before it), and false says it did not check: the
// caller then starts again from the first, checking each.
template <typename Say>
bool WithDiffs(std::string& text, std::string& name, const std::vector<Candidate>& diffs, bool checkEach,
               Say&& say) {
  std::string why;
  std::vector<bool> used(diffs.size(), false);
  std::vector<std::string> read(diffs.size());  // each diff read once, when first wanted
  std::vector<bool> isRead(diffs.size(), false);
  std::string next;  // where a diff makes the next list; its memory is kept for the one after
  for (bool applied = true; applied;) {
    applied = false;
    for (size_t i = diffs.size(); i-- > 0;) {  // oldest first
      if (used[i]) continue;
      if (!isRead[i]) {
        isRead[i] = true;
        if (!ReadListFile(diffs[i].path, kNodelistMostBytes, read[i], why)) {
          used[i] = true;
          say(diffs[i].name + ": " + why);
          continue;
        }
      }
      const std::string& diff = read[i];
      if (FirstLine(diff) != FirstLine(text)) continue;
      used[i] = true;
      if (!ApplyNodediff(text, diff, next, why)) {
        say(diffs[i].name + ": " + why);
        continue;
      }
      if (next.size() > kNodelistMostBytes || (checkEach && !CheckListCrc(next).Good())) {
        say(diffs[i].name + ": " + TrLocal("CRC не сходится"));
        continue;
      }
      text.swap(next);
      name = diffs[i].name;
      applied = true;
    }
  }
  return checkEach || CheckListCrc(text).Good();
}

// Reads the newest of the candidate lists that can be read, checks and holds nodes, with the
// nodediffs after it applied. A newer file that fails (unreadable, a wrong CRC, no list at all) is
// said, and the next one tried; a list whose CRC is wrong is taken only when no other will do.
// The list the diffs make is checked, and only when it does not check are the list and each
// list on the way (a good last list comes from good lists before it).
bool ReadNewest(const std::vector<Candidate>& lists, const std::vector<Candidate>& diffs,
                std::vector<NamedList>& out, std::string& problem, int defaultZone) {
  std::string failed, why;
  const auto say = [&failed](const std::string& what) {
    if (failed.empty()) failed = what;
  };
  // The list read, if it holds nodes.
  const auto take = [&](std::string text, const std::string& name) {
    Nodelist list = Nodelist::Parse(std::move(text), defaultZone);
    if (list.Size() == 0) {
      say(name + ": " + NoNodes(list));
      return false;
    }
    problem = Fallback(failed, name);
    out.push_back({name, std::move(list), failed});
    return true;
  };
  std::string lastResort;  // the newest list that read but did not check
  const Candidate* lastResortFrom = nullptr;
  for (const Candidate& c : lists) {
    std::string text;
    if (!ReadListFile(c.path, kNodelistMostBytes, text, why, nullptr, !diffs.empty())) {
      say(c.name + ": " + why);
      continue;
    }
    // What goes wrong on the way is said only when the list made is taken: else the checking
    // way says it, in its order.
    std::string name = c.name, saidOnTheWay;
    if (WithDiffs(text, name, diffs, false, [&saidOnTheWay](const std::string& what) {
          if (saidOnTheWay.empty()) saidOnTheWay = what;
        })) {
      if (!saidOnTheWay.empty()) say(saidOnTheWay);
      if (take(std::move(text), name)) return true;
      continue;
    }
    if (!ReadListFile(c.path, kNodelistMostBytes, text, why)) {
      say(c.name + ": " + why);
      continue;
    }
    if (!CheckListCrc(text).Good()) {
      say(c.name + ": " + TrLocal("CRC не сходится"));
      if (lastResortFrom == nullptr) lastResort = std::move(text), lastResortFrom = &c;
      continue;
    }
    name = c.name;
    WithDiffs(text, name, diffs, true, say);
    if (take(std::move(text), name)) return true;
  }
  if (lastResortFrom != nullptr) {
    std::string name = lastResortFrom->name;
    WithDiffs(lastResort, name, diffs, true, say);
    if (take(std::move(lastResort), name)) return true;
  }
  problem = failed;
  return false;
}

}  // namespace

bool KnownNodes::Any() const {
  for (const NamedList& l : lists)
    if (l.list.Size() > 0) return true;
  return !binkdCalls.empty() || !binkdListed.empty();
}

const NodelistEntry* KnownNodes::Find(int zone, int net, int node, int point, const NamedList** from) const {
  for (const NamedList& l : lists)
    if (const NodelistEntry* e = l.list.Find(zone, net, node, point)) {
      if (from != nullptr) *from = &l;
      return e;
    }
  return nullptr;
}

bool ReadNodelistFile(const std::string& setting, std::vector<NamedList>& lists, std::string& problem,
                      int defaultZone) {
  problem.clear();
  struct stat st {};
  const bool exists = stat(setting.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    const std::vector<Candidate> found = ListFiles(setting, "nodelist", problem);
    if (!problem.empty()) return false;
    if (found.empty()) {
      problem = setting + ": " + TrLocal("нет файла NODELIST.nnn");
      return false;
    }
    return ReadNewest(found, ListFiles(setting, "nodediff", problem), lists, problem, defaultZone);
  }
  if (!exists && errno == ENOENT) {
    // dir/STEM: the newest STEM.nnn in dir.
    const size_t slash = setting.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : setting.substr(0, slash);
    const std::string stem = BaseName(setting);
    std::string ignored;
    const std::vector<Candidate> found =
        stem.empty() ? std::vector<Candidate>{} : ListFiles(dir, stem, ignored);
    if (!found.empty()) return ReadNewest(found, {}, lists, problem, defaultZone);
  }
  std::string text, why;
  if (!ReadListFile(setting, kNodelistMostBytes, text, why)) {
    problem = setting + ": " + why;
    return false;
  }
  const bool crcGood = CheckListCrc(text).Good();
  Nodelist list = Nodelist::Parse(std::move(text), defaultZone);
  if (list.Size() == 0) {
    problem = setting + ": " + NoNodes(list);
    return false;
  }
  const std::string failed = crcGood ? "" : BaseName(setting) + ": " + TrLocal("CRC не сходится");
  problem = Fallback(failed, BaseName(setting));
  lists.push_back({BaseName(setting), std::move(list), failed});
  return true;
}

bool ReadNodelistFile(const std::string& path, Nodelist& out, std::string& problem) {
  std::vector<NamedList> lists;
  if (!ReadNodelistFile(path, lists, problem)) return false;
  out = std::move(lists.front().list);
  return true;
}

KnownNodes LoadKnownNodes(const std::string& nodelistSetting, const std::string& binkdConfig,
                          int defaultZone) {
  KnownNodes known;
  size_t at = 0;
  while (at <= nodelistSetting.size()) {
    const size_t bar = std::min(nodelistSetting.find(kNodelistSeparator, at), nodelistSetting.size());
    std::string item = nodelistSetting.substr(at, bar - at);
    at = bar + 1;
    const size_t first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
    std::string problem;
    const bool read = ReadNodelistFile(item, known.lists, problem, defaultZone);
    if (!known.problem.empty() || problem.empty()) continue;
    known.problem = problem;
    known.failed = read ? known.lists.back().failed : problem;
    known.taken = read ? known.lists.back().name : "";
  }
  if (binkdConfig.empty()) return known;
  known.binkd = ReadBinkdConfig(binkdConfig);
  const BinkdConfig& config = known.binkd;
  known.binkdPartly = !config.unreadable.empty();
  known.domains = config.domains;
  // binkd completes a node line's address from its first own address, as attach.exe does.
  known.binkdZone = BinkdNodeZone(config);
  for (const BinkdNode& n : config.nodes) {
    FidoAddress a;
    if (!ParseFidoAddress(n.address, known.binkdZone, a)) continue;
    (n.calls ? known.binkdCalls : known.binkdListed).push_back(a);
  }
  return known;
}

std::string BinkdHintText(BinkdHint hint, bool internet) {
  switch (hint) {
    // TRANSLATORS: binkd has a node line with hosts for the address: it calls the node.
    case BinkdHint::kCalls: return TrUtf8("binkd: node");
    // TRANSLATORS: no node line, but binkd's defnode: it calls by a name it asks DNS for.
    case BinkdHint::kDefnode: return TrUtf8("binkd: defnode, по DNS");
    case BinkdHint::kNoLine: return internet ? TrUtf8("binkd: нет node (IBN)") : TrUtf8("binkd: нет node");
    case BinkdHint::kUnknownDomain: return TrUtf8("binkd: нет домена");
    case BinkdHint::kNotKnown: return TrUtf8("binkd: не известно");
    default: return TrUtf8("binkd не звонит");
  }
}

BinkdHint NodeInfo::Hint() const {
  if (unknownDomain) return BinkdHint::kUnknownDomain;
  if (!binkd) return BinkdHint::kNotKnown;
  switch (*binkd) {
    case BinkdReach::kNode: return BinkdHint::kCalls;
    case BinkdReach::kListed: return BinkdHint::kNotCalled;
    case BinkdReach::kDefnode: return BinkdHint::kDefnode;
    default: return BinkdHint::kNoLine;
  }
}

NodeInfo LookUpNode(const KnownNodes& nodes, const FidoAddress& a, const BinkdAsk& ask) {
  NodeInfo info;
  if (!ask || !ask(a, info.binkd)) {
    // What Zelkor read: a line found stands; none found is in doubt where part of it could not
    // be read, or where attach.exe, whose configuration counts, should have answered.
    const BinkdReach own = BinkdReachOf(nodes.binkd, a);
    if ((!nodes.binkdPartly && !ask) || own != BinkdReach::kNone) info.binkd = own;
  }
  if (!a.domain.empty() && !nodes.anyDomain) {
    BinkdConfig config;
    config.domains = nodes.domains;
    info.unknownDomain = FindBinkdDomain(config, a.domain) == nullptr;
  }
  info.point = a.point != 0;
  info.listed = nodes.Find(a.zone, a.net, a.node, a.point, &info.from);
  if (info.point) {
    const NamedList* bossFrom = nullptr;
    info.boss = nodes.Find(a.zone, a.net, a.node, 0, &bossFrom);
    if (info.boss != nullptr) info.bossWords = bossFrom->list.Words(*info.boss);
    if (info.listed == nullptr && info.boss != nullptr) {
      info.listed = info.boss;
      info.from = bossFrom;
      info.bossOnly = true;
    }
  }
  if (info.listed != nullptr) info.words = info.from->list.Words(*info.listed);
  return info;
}

}  // namespace zelkor
