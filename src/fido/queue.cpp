#include "fido/queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/text_file.h"
#include "platform/write_all.h"

namespace zelkor {
namespace {

// binkd's order of the flavours, the most urgent first.
constexpr char kFlavours[] = "icdfh";
// A flow file is a list of paths: far smaller than this.
constexpr size_t kFlowFileMostBytes = size_t{4} << 20;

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

// The whole of a flow file, read as a regular file without blocking; false with why.
bool ReadFlowFile(const std::string& path, std::string& text, std::string& why) {
  int fd = -1;
  if (const std::error_code e = OpenRegularFile(path, O_RDONLY, fd)) {
    why = path + ": " + e.message();
    return false;
  }
  char buf[16384];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) why = path + ": " + std::strerror(errno);
      close(fd);
      return n == 0;
    }
    if (text.size() + static_cast<size_t>(n) > kFlowFileMostBytes) {
      why = path + ": larger than a flow file can be";
      close(fd);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
}

std::string Trimmed(std::string_view raw) { return FlowLineAsRead(raw); }

// The lines of text, each with its LF (the last may have none).
std::vector<std::string_view> RawLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

void AddFlowFile(QueueListing& out, const std::string& spool, const std::string& path,
                 const FidoAddress& address, char flavour) {
  std::string text, why;
  if (!ReadFlowFile(path, text, why)) {
    out.problems.push_back(why);
    return;
  }
  int number = 0;
  for (const std::string_view raw : RawLines(text)) {
    ++number;
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '~') continue;  // binkd passes over these: nothing, or sent
    QueuedFile f;
    f.address = address;
    f.flavour = flavour;
    f.flowFile = path;
    f.lineNumber = number;
    f.line = line;
    f.action = line[0] == '^' || line[0] == '#' ? line[0] : 0;
    f.path = f.action != 0 ? line.substr(1) : line;
    struct stat st {};
    const bool seen = stat(f.path.c_str(), &st) == 0;
    f.hidden = !seen && errno == EACCES;
    f.exists = seen && S_ISREG(st.st_mode);
    f.size = f.exists ? static_cast<uint64_t>(st.st_size) : 0;
    f.owner = SpoolCopyOwner(spool, f.path);
    if (f.owner.empty() && lstat(f.path.c_str(), &st) == 0) f.owner = std::to_string(st.st_uid);
    out.files.push_back(std::move(f));
  }
}

// Every flow file in dir: for a node of zone (point 0), or, with boss given, for its points.
void ScanDirectory(QueueListing& out, const std::string& spool, const std::string& dir, int zone,
                   const FidoAddress* boss, const FidoAddress* only) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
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
      AddFlowFile(out, spool, dir + "/" + name, a, flavour);
    } else if (boss == nullptr && name.size() == 12 && strcasecmp(name.c_str() + 8, ".pnt") == 0 &&
               HexDigits(name, 0, 4, high) && HexDigits(name, 4, 4, low)) {
      FidoAddress b;
      b.zone = zone, b.net = high, b.node = low;
      if (only != nullptr &&
          (only->zone != b.zone || only->net != b.net || only->node != b.node || only->point == 0))
        continue;
      ScanDirectory(out, spool, dir + "/" + name, zone, &b, only);
    }
  }
}

int FlavourRank(char f) { return static_cast<int>(std::strchr(kFlavours, f) - kFlavours); }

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

QueueListing ListQueue(const Outbound& outbound, const FidoAddress* address) {
  QueueListing out;
  // The outbound of the default zone, and outb.zzz beside it for each other zone.
  const std::string parent = DirOf(outbound.dir), base = NameOf(outbound.dir);
  if (address != nullptr) {
    // The zone's directory: a point's flow files lie in a .pnt directory inside it.
    FidoAddress node = *address;
    node.point = 0;
    ScanDirectory(out, outbound.spool, DirOf(FlowFileOf(outbound, node, Flavour::kNormal).flow),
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
      ScanDirectory(out, outbound.spool, parent + "/" + name, zone, nullptr, nullptr);
    }
  }
  std::stable_sort(out.files.begin(), out.files.end(), [](const QueuedFile& a, const QueuedFile& b) {
    const auto key = [](const QueuedFile& f) {
      return std::make_tuple(f.address.zone, f.address.net, f.address.node, f.address.point,
                             FlavourRank(f.flavour));
    };
    return key(a) < key(b);
  });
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
  return file.owner == std::to_string(caller);
}

AttachError RemoveQueued(const QueuedFile& file, const Outbound& outbound, std::string& message,
                         std::string& report, uid_t caller) {
  if (!MayRemove(file, outbound, caller)) {
    message = file.line + " in " + file.flowFile + " was not queued by you" +
              (file.owner.empty() ? " (who queued it cannot be told)" : "") +
              ": only its owner, the mailer and root take it out; nothing changed";
    return AttachError::kBadPath;
  }
  const std::string busy = FlowFileOf(outbound, file.address, Flavour::kNormal).busy;
  const DirFd dir = OpenOutboundDir(outbound, DirOf(file.flowFile), false);
  if (!dir.Open()) {
    message = "cannot open " + DirOf(file.flowFile) + ": " + std::strerror(errno) + " (not changed)";
    return AttachError::kWriteFailed;
  }
  return UnderBusyFlagAt(dir.Get(), busy, outbound, message, report, [&] {
    const int fd = OpenRegularAt(dir.Get(), NameOf(file.flowFile), O_RDWR);
    if (fd < 0) {
      message =
          file.flowFile + (errno == ENOENT   ? " is gone: the file was sent or taken out meanwhile"
                           : errno == EINVAL ? " is not a regular file: not changed"
                           : errno == ELOOP  ? " is a symbolic link: not changed"
                                             : std::string(": ") + std::strerror(errno) + " (not changed)");
      return AttachError::kWriteFailed;
    }
    std::string text;
    char buf[16384];
    ssize_t n;
    while (text.size() <= kFlowFileMostBytes && (n = read(fd, buf, sizeof buf)) > 0)
      text.append(buf, static_cast<size_t>(n));
    const std::vector<std::string_view> lines = RawLines(text);
    auto at = lines.end();
    if (file.lineNumber >= 1 && static_cast<size_t>(file.lineNumber) <= lines.size() &&
        Trimmed(lines[static_cast<size_t>(file.lineNumber - 1)]) == file.line)
      at = lines.begin() + (file.lineNumber - 1);
    else
      at = std::find_if(lines.begin(), lines.end(),
                        [&](std::string_view l) { return Trimmed(l) == file.line; });
    if (at == lines.end()) {
      close(fd);
      message = file.line + " is no longer in " + file.flowFile + ": sent or taken out meanwhile";
      return AttachError::kWriteFailed;
    }
    // One byte written in place, as binkd marks a line it sent: owner, group and mode stay.
    const off_t offset = at->data() - text.data();
    if (pwrite(fd, "~", 1, offset) != 1 || fdatasync(fd) != 0) {
      message = "cannot write " + file.flowFile + ": " + std::strerror(errno) + " (not changed)";
      close(fd);
      return AttachError::kWriteFailed;
    }
    close(fd);
    bool anyLeft = false;
    for (auto l = lines.begin(); l != lines.end(); ++l) {
      const std::string t = Trimmed(*l);
      anyLeft |= l != at && !t.empty() && t[0] != '~';
    }
    // Nothing left for binkd to send: the flow file goes, as binkd removes it.
    if (!anyLeft) unlinkat(dir.Get(), NameOf(file.flowFile).c_str(), 0);
    // The line's copy in the spool goes with it (never a file elsewhere that a "^" line names).
    if (file.action == '^' && !SpoolCopyOwner(outbound.spool, file.path).empty()) {
      const DirFd copyDir = OpenDirectoryBeneath(
          outbound.spool, DirOf(file.path).substr(outbound.spool.size() + 1), false, MakeRule{});
      if (copyDir.Open()) unlinkat(copyDir.Get(), NameOf(file.path).c_str(), 0);
    }
    return AttachError::kNone;
  });
}

}  // namespace zelkor
