#include "outbound/queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/catalogue.h"
#include "base/unicode_text.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_file.h"
#include "platform/errors.h"
#include "platform/text_file.h"
#include "platform/write_all.h"

namespace zelkor {
namespace {

// binkd's order of the flavours, the most urgent first.
constexpr char kFlavours[] = "icdfh";

bool SameNode(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

std::string DirOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool HexDigits(const std::string& s, size_t from, size_t count, int& value) {
  if (s.size() < from + count) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    if (c >= '0' && c <= '9')
      value = value * 16 + (c - '0');
    else if (c >= 'a' && c <= 'f')
      value = value * 16 + (c - 'a' + 10);
    else
      return false;
  }
  return true;
}

// "NNNNnnnn.?lo" with a flavour letter: the eight hex digits and the letter.
bool FlowName(const std::string& name, int& high, int& low, char& flavour) {
  if (name.size() != 12 || name[8] != '.' || std::tolower(static_cast<unsigned char>(name[10])) != 'l' ||
      std::tolower(static_cast<unsigned char>(name[11])) != 'o')
    return false;
  flavour = static_cast<char>(std::tolower(static_cast<unsigned char>(name[9])));
  return std::strchr(kFlavours, flavour) != nullptr && HexDigits(name, 0, 4, high) &&
         HexDigits(name, 4, 4, low);
}

// Adds the lines of the flow file path as viewer may see them.
void AddFlowFile(QueueListing& out, const Outbound& outbound, const QueueViewer& viewer,
                 const std::string& path, const FidoAddress& address, char flavour) {
  int fd = -1;
  if (const std::error_code e = OpenRegularFile(path, O_RDONLY, fd)) {
    out.problems.push_back(path + ": " + ErrorText(e));
    return;
  }
  const std::string me = std::to_string(viewer.uid);
  size_t others = 0;
  const bool read = ForEachFlowLine(fd, [&](const FlowLine& l) {
    if (!l.queued) return true;  // binkd passes over these: nothing, or sent
    QueuedFile f;
    f.path = std::string(l.path);
    struct stat st {};
    const bool seen = viewer.seesAll && lstat(f.path.c_str(), &st) == 0;
    f.owner = LineOwner(outbound, f.path, viewer.mailer, seen ? &st : nullptr);
    if (!viewer.seesAll && f.owner != me) {
      ++others;  // another's: neither its path nor its size is this viewer's to know
      return true;
    }
    const bool found = seen || lstat(f.path.c_str(), &st) == 0;
    const bool looked = found && (!S_ISLNK(st.st_mode) || stat(f.path.c_str(), &st) == 0);
    f.hidden = !looked && errno == EACCES;
    f.exists = looked && S_ISREG(st.st_mode);
    f.size = f.exists ? static_cast<uint64_t>(st.st_size) : 0;
    f.address = address;
    f.flavour = flavour;
    f.flowFile = path;
    f.lineNumber = l.number;
    f.offset = l.offset;
    f.line = std::string(l.text);
    f.action = l.action;
    out.files.push_back(std::move(f));
    return true;
  });
  if (!read) out.problems.push_back(path + ": " + ErrorText(LastSystemError()));
  close(fd);
  if (others == 0) return;
  if (!out.others.empty() && SameNode(out.others.back().address, address))
    out.others.back().count += others;
  else
    out.others.push_back({address, others});
}

int FlavourRank(char f) { return static_cast<int>(std::strchr(kFlavours, f) - kFlavours); }

// A directory's names in the order of the listing: by node, a node's flow files in binkd's order
// of the flavours (its point directory after them), so that a node's lines come out sorted.
bool ListingOrder(const std::string& a, const std::string& b) {
  const auto key = [](const std::string& n) {
    int high = 0, low = 0;
    char flavour = 0;
    const bool flow = FlowName(n, high, low, flavour);
    return std::make_tuple(flow ? n.substr(0, 8) : n, flow ? FlavourRank(flavour) : 99, n);
  };
  return key(a) < key(b);
}

// Every flow file in dir: for a node of zone (point 0), or, with boss given, for its points.
void ScanDirectory(QueueListing& out, const Outbound& outbound, const QueueViewer& viewer,
                   const std::string& dir, int zone, const FidoAddress* boss, const FidoAddress* only) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end(), ListingOrder);
  for (const std::string& name : names) {
    int high, low;
    char flavour;
    if (FlowName(name, high, low, flavour)) {
      FidoAddress a;
      if (boss != nullptr) {
        if (high != 0) continue;
        a = *boss;
        a.point = low;
      } else {
        a.zone = zone, a.net = high, a.node = low;
      }
      if (only != nullptr &&
          (only->zone != a.zone || only->net != a.net || only->node != a.node || only->point != a.point))
        continue;
      AddFlowFile(out, outbound, viewer, dir + "/" + name, a, flavour);
    } else if (boss == nullptr && name.size() == 12 && strcasecmp(name.c_str() + 8, ".pnt") == 0 &&
               HexDigits(name, 0, 4, high) && HexDigits(name, 4, 4, low)) {
      FidoAddress b;
      b.zone = zone, b.net = high, b.node = low;
      if (only != nullptr &&
          (only->zone != b.zone || only->net != b.net || only->node != b.node || only->point == 0))
        continue;
      ScanDirectory(out, outbound, viewer, dir + "/" + name, zone, &b, only);
    }
  }
}

}  // namespace

const char* FlavourName(char flavour) {
  switch (flavour) {
    case 'i': return "immediate";
    case 'c': return "crash";
    case 'd': return "direct";
    case 'h': return "hold";
    default: return "normal";
  }
}

uint64_t QueueListing::TotalBytes() const {
  uint64_t total = 0;
  for (const QueuedFile& f : files) total += f.size;
  return total;
}

QueueViewer ViewerOf(const Outbound& outbound, uid_t uid) {
  struct stat top {};
  stat(outbound.dir.c_str(), &top);
  return {.uid = uid,
          .mailer = top.st_uid,
          .seesAll = !outbound.mailersIdentity || uid == 0 || uid == top.st_uid};
}

size_t QueueListing::OthersCount() const {
  size_t total = 0;
  for (const OthersLines& o : others) total += o.count;
  return total;
}

QueueListing ListQueue(const Outbound& outbound, const FidoAddress* address, const QueueViewer& viewer) {
  QueueListing out;
  // The outbound of the default zone, and outb.zzz beside it for each other zone.
  const std::string parent = DirOf(outbound.dir), base = NameOf(outbound.dir);
  if (address != nullptr) {
    // The zone's directory: a point's flow files lie in a .pnt directory inside it.
    FidoAddress node = *address;
    node.point = 0;
    ScanDirectory(out, outbound, viewer, DirOf(FlowFileOf(outbound, node, Flavour::kNormal).flow),
                  address->zone, nullptr, address);
  } else if (DIR* d = opendir(parent.empty() ? "/" : parent.c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      int zone = 0;
      if (name.size() == base.size() && strcasecmp(name.c_str(), base.c_str()) == 0)
        zone = outbound.defaultZone;
      else if (name.size() == base.size() + 4 && strncasecmp(name.c_str(), base.c_str(), base.size()) == 0 &&
               name[base.size()] == '.' && HexDigits(name, base.size() + 1, 3, zone) && zone != 0)
        ;
      else
        continue;
      ScanDirectory(out, outbound, viewer, parent + "/" + name, zone, nullptr, nullptr);
    }
  }
  // Each directory's lines come sorted; only zones read out of their order need a sort.
  const auto before = [](const QueuedFile& a, const QueuedFile& b) {
    const auto key = [](const QueuedFile& f) {
      return std::make_tuple(f.address.zone, f.address.net, f.address.node, f.address.point,
                             FlavourRank(f.flavour));
    };
    return key(a) < key(b);
  };
  if (!std::is_sorted(out.files.begin(), out.files.end(), before))
    std::stable_sort(out.files.begin(), out.files.end(), before);
  std::stable_sort(out.others.begin(), out.others.end(), [](const OthersLines& a, const OthersLines& b) {
    return std::make_tuple(a.address.zone, a.address.net, a.address.node, a.address.point) <
           std::make_tuple(b.address.zone, b.address.net, b.address.node, b.address.point);
  });
  // Flavours of one node were counted apart: one line for the node.
  std::vector<OthersLines> joined;
  for (const OthersLines& o : out.others)
    if (!joined.empty() && SameNode(joined.back().address, o.address))
      joined.back().count += o.count;
    else
      joined.push_back(o);
  out.others = std::move(joined);
  return out;
}

AttachError ResolveQueue(const std::string& attachIni, const std::string& addressText, Outbound& out,
                         FidoAddress& address, std::string& message, std::vector<std::string>& warnings,
                         const std::string& defaultBinkdConfig) {
  if (!addressText.empty())
    return ResolveAddress(attachIni, addressText, out, address, message, warnings, defaultBinkdConfig);
  // Node 0/0 of no zone is completed with the own zone, whose domain's outbound is the home one.
  FidoAddress unused;
  return ResolveAddress(attachIni, "0/0", out, unused, message, warnings, defaultBinkdConfig);
}

bool MayRemove(const QueuedFile& file, const Outbound& outbound, uid_t caller) {
  struct stat st {};
  if (caller == 0 || (stat(outbound.dir.c_str(), &st) == 0 && st.st_uid == caller)) return true;
  return !file.owner.empty() && file.owner == std::to_string(caller);
}

bool IsListWord(std::string_view field, const char* id) {
  return field == TrLocal(id) || field == Utf8ToCharset(id, TextCharset());
}

namespace {

// Marks the line of file sent in its flow file, open in dir (under the node's busy flag): where it
// was listed, else the first line that reads the same; the flow file goes when no other line is
// left for binkd.
AttachError MarkSent(int dir, const QueuedFile& file, std::string& message) {
  const int fd = OpenRegularAt(dir, NameOf(file.flowFile), O_RDWR);
  if (fd < 0) {
    const std::error_code e = LastSystemError();
    message = e == std::errc::no_such_file_or_directory
                  ? TrLocal("%s уже нет: файл тем временем отправлен или убран", {file.flowFile})
              : e == std::errc::invalid_argument
                  ? TrLocal("%s - не обычный файл: не изменено", {file.flowFile})
              : e == std::errc::too_many_symbolic_link_levels
                  ? TrLocal("%s - символьная ссылка: не изменено", {file.flowFile})
                  : TrLocal("%s: %s (не изменено)", {file.flowFile, ErrorText(e)});
    return AttachError::kWriteFailed;
  }
  off_t at = -1;
  size_t queued = 0;
  ForEachFlowLine(fd, [&](const FlowLine& l) {
    queued += l.queued;
    if (l.queued && l.text == file.line && (at < 0 || l.offset == file.offset)) at = l.offset;
    return true;
  });
  if (at < 0) {
    close(fd);
    message = TrLocal("%s больше нет в %s: тем временем отправлен или убран", {file.line, file.flowFile});
    return AttachError::kWriteFailed;
  }
  // One byte written in place, as binkd marks a line it sent: owner, group and mode stay.
  if (pwrite(fd, "~", 1, at) != 1 || fdatasync(fd) != 0) {
    message =
        TrLocal("не удалось записать %s: %s (не изменено)", {file.flowFile, ErrorText(LastSystemError())});
    close(fd);
    return AttachError::kWriteFailed;
  }
  close(fd);
  // Nothing left for binkd to send: the flow file goes, as binkd removes it.
  if (queued <= 1) unlinkat(dir, NameOf(file.flowFile).c_str(), 0);
  return AttachError::kNone;
}

// The copy a "^" line names in the spool (never a file elsewhere that such a line names), and its
// node's folder and its user's when they are left empty: under the user's folder lock, as copies
// are made.
void RemoveSpoolCopy(const QueuedFile& file, const Outbound& outbound) {
  if (file.action != '^' || SpoolCopyOwner(outbound.spool, file.path).empty()) return;
  const std::string node = DirOf(file.path), user = DirOf(node);
  const DirFd userDir = OpenDirectoryBeneath(outbound.spool, NameOf(user), false, MakeRule{});
  if (!userDir.Open() || flock(userDir.Get(), LOCK_EX) != 0) return;
  const DirFd copyDir = OpenDirectoryAt(userDir.Get(), NameOf(node), false, MakeRule{});
  if (copyDir.Open()) unlinkat(copyDir.Get(), NameOf(file.path).c_str(), 0);
  unlinkat(userDir.Get(), NameOf(node).c_str(), AT_REMOVEDIR);
  if (EntriesOf(userDir.Get()).empty()) {
    const DirFd spool(open(outbound.spool.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (spool.Open()) unlinkat(spool.Get(), NameOf(user).c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

AttachError RemoveQueued(const QueuedFile& file, const Outbound& outbound, std::string& message,
                         std::string& report, uid_t caller) {
  if (!MayRemove(file, outbound, caller)) {
    message = file.owner.empty()
                  ? TrLocal(
                        "%s в %s поставлен не вами (кем - не узнать): убирают его только владелец, мейлер "
                        "и root; ничего не изменено",
                        {file.line, file.flowFile})
                  : TrLocal(
                        "%s в %s поставлен не вами: убирают его только владелец, мейлер и root; ничего не "
                        "изменено",
                        {file.line, file.flowFile});
    return AttachError::kBadPath;
  }
  const std::string busy = FlowFileOf(outbound, file.address, Flavour::kNormal).busy;
  const DirFd dir = OpenOutboundDir(outbound, DirOf(file.flowFile), false);
  if (!dir.Open()) {
    message = TrLocal("не удалось открыть %s: %s (не изменено)",
                      {DirOf(file.flowFile), ErrorText(LastSystemError())});
    return AttachError::kWriteFailed;
  }
  const AttachError marked = UnderBusyFlagAt(dir.Get(), busy, outbound, message, report,
                                             [&] { return MarkSent(dir.Get(), file, message); });
  if (marked == AttachError::kNone) RemoveSpoolCopy(file, outbound);
  return marked;
}

}  // namespace zelkor
