#include "fido/outbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include "fido/access.h"
#include "fido/attach_ini.h"
#include "fido/beneath.h"
#include "fido/binkd_config.h"
#include "platform/append_line.h"
#include "platform/errors.h"
#include "platform/write_all.h"

namespace zelkor {
namespace {

// An existing file in dir whose name differs from name only in letter case (the outbound may
// have been written by a tool that spells flow files in capitals), else name.
std::string ExistingSpelling(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (const dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      if (found == name) break;
    }
  }
  closedir(d);
  return found;
}

std::string Hex(int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

std::string DirOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

AttachError ResolveAddress(const std::string& attachIni, const std::string& addressText, Outbound& out,
                           FidoAddress& address, std::string& message, std::vector<std::string>& warnings,
                           const std::string& defaultBinkdConfig) {
  FidoAddress probe;
  if (!ParseFidoAddress(addressText, 1, probe)) {
    message = "not an address: \"" + addressText + "\"";
    return AttachError::kBadAddress;
  }
  AttachIni ini;
  if (!ReadAttachIni(attachIni, ini, message)) return AttachError::kNoOutbound;
  const std::string binkdConfig = ini.binkd.empty() ? defaultBinkdConfig : ini.binkd;
  Outbound direct;
  direct.dir = ini.outbound;
  direct.defaultZone = ini.zone;
  direct.busyWait = ini.busyWait;
  direct.spool = ini.spool;
  while (direct.spool.size() > 1 && direct.spool.back() == '/') direct.spool.pop_back();
  if (ini.killOldBsySet) {  // 0 there means never, whatever binkd's kill-old-bsy says
    direct.staleBusyAge = ini.killOldBsy;
    direct.staleBusyRule = "KILL_OLD_BSY in " + attachIni;
  }
  if (!direct.dir.empty()) {
    while (direct.dir.size() > 1 && direct.dir.back() == '/') direct.dir.pop_back();
    if (direct.defaultZone < 1 || direct.defaultZone > 4095) {
      message = attachIni + " gives OUTBOUND but no ZONE from 1 to 4095";
      return AttachError::kNoOutbound;
    }
    out = direct;
    ParseFidoAddress(addressText, out.defaultZone, address);
    return AttachError::kNone;
  }

  const BinkdConfig config = ReadBinkdConfig(binkdConfig);
  warnings.insert(warnings.end(), config.warnings.begin(), config.warnings.end());
  const BinkdDomain* first = DomainOfZone(config, 0);
  if (first == nullptr) {
    message = config.opened ? "no domain line with an outbound and a zone in " + binkdConfig
                            : "no outbound known: cannot read " + binkdConfig +
                                  " (set BINKD, or OUTBOUND and ZONE, in " + attachIni + ")";
    return AttachError::kNoOutbound;
  }
  // As binkd completes an address: a missing zone is the domain's, else the first own address's.
  const BinkdDomain* domain = nullptr;
  int defaultZone = config.addresses.empty() ? first->zone : config.addresses.front().zone;
  if (!probe.domain.empty()) {
    domain = FindBinkdDomain(config, probe.domain);
    if (domain == nullptr) {
      message = "unknown domain \"" + probe.domain + "\": " + binkdConfig + " has no domain line for it";
      return AttachError::kBadAddress;
    }
    defaultZone = domain->zone;
  }
  ParseFidoAddress(addressText, defaultZone, address);
  if (domain == nullptr) domain = DomainOfZone(config, address.zone);
  out.dir = domain->outbound;
  while (out.dir.size() > 1 && out.dir.back() == '/') out.dir.pop_back();
  out.defaultZone = domain->zone;
  out.busyWait = direct.busyWait;
  out.spool = direct.spool;
  out.staleBusyAge = direct.staleBusyAge;
  out.staleBusyRule = direct.staleBusyRule;
  if (!ini.killOldBsySet && config.killOldBsy.count() > 0) {
    out.staleBusyAge = config.killOldBsy;
    out.staleBusyRule = "kill-old-bsy in " + binkdConfig;
  }
  return AttachError::kNone;
}

FlowPaths FlowFileOf(const Outbound& outbound, const FidoAddress& a, Flavour flavour) {
  std::string dir = outbound.dir;
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict on "x" + std::string.
  if (a.zone != outbound.defaultZone) dir.append(".").append(Hex(a.zone, 3));
  const char letter = flavour == Flavour::kHold ? 'h' : flavour == Flavour::kImmediate ? 'i' : 'f';
  std::string base = Hex(a.net, 4) + Hex(a.node, 4);
  if (a.point != 0) {
    const std::string pointDir = ExistingSpelling(dir, base + ".pnt");
    dir.append("/").append(pointDir);
    base = Hex(0, 4) + Hex(a.point, 4);
  }
  FlowPaths paths;
  paths.node = std::to_string(a.zone) + "." + std::to_string(a.net) + "." + std::to_string(a.node) + "." +
               std::to_string(a.point);
  paths.flow = dir + "/" + ExistingSpelling(dir, base + "." + letter + "lo");
  paths.busy = dir + "/" + ExistingSpelling(dir, base + ".bsy");
  return paths;
}

namespace {

// A duration in words, in the unit it was given in: "90 seconds", "1 minute", "12 minutes".
std::string Duration(std::chrono::seconds age) {
  const long long s = age.count();
  if (s % 60 != 0 && s < 3600) return std::to_string(s) + (s == 1 ? " second" : " seconds");
  return std::to_string(s / 60) + (s / 60 == 1 ? " minute" : " minutes");
}

}  // namespace

DirFd OpenOutboundDir(const Outbound& outbound, const std::string& dir, bool make) {
  struct stat top {};
  const std::string parent = DirOf(outbound.dir);
  MakeRule rule;
  // A missing outbound is made as the user makes directories (the umask's modes); what is made in
  // it then takes its modes.
  if (make && !outbound.dir.empty() && stat(outbound.dir.c_str(), &top) != 0 && errno == ENOENT)
    MakeDirectories(outbound.dir);
  if (!outbound.dir.empty() && stat(outbound.dir.c_str(), &top) == 0) {
    rule.mode = top.st_mode & 0777;
    rule.group = top.st_gid;
  }
  if (!outbound.dir.empty() && (dir == outbound.dir || dir.rfind(outbound.dir + "/", 0) == 0))
    return OpenDirectoryBeneath(outbound.dir, dir.substr(std::min(dir.size(), outbound.dir.size() + 1)), make,
                                rule);
  if (!outbound.dir.empty() && dir.rfind(parent + "/", 0) == 0)
    return OpenDirectoryBeneath(parent.empty() ? "/" : parent, dir.substr(parent.size() + 1), make, rule);
  return DirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

namespace {

// Removes the busy flag name in dir when staleAge is set and the flag is older, saying so in
// report. True when it is gone (removed here, or by its holder meanwhile), so the caller may try
// again.
bool RemoveIfStale(int dir, const std::string& busy, std::chrono::seconds staleAge, std::string& report) {
  const std::string name = NameOf(busy);
  struct stat seen;
  if (fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  const auto age = std::chrono::seconds(std::time(nullptr) - seen.st_mtime);
  if (staleAge.count() <= 0 || !S_ISREG(seen.st_mode) || age <= staleAge) return false;
  // Moved aside before it is removed, and removed only when the flag moved is the one seen old:
  // another attach.exe may have found the same stale flag and made its own since.
  const std::string aside = ".attach-stale-" + std::to_string(getpid());
  if (renameat(dir, name.c_str(), dir, aside.c_str()) != 0) return errno == ENOENT;
  struct stat moved;
  if (fstatat(dir, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_dev == seen.st_dev &&
      moved.st_ino == seen.st_ino) {
    unlinkat(dir, aside.c_str(), 0);
    report += "removed the stale busy flag " + busy + ", untouched for " + Duration(age) + " (the limit is " +
              Duration(staleAge) + ")\n";
    return true;
  }
  // Someone's fresh flag was moved: it goes back, unless a newer one stands there already.
  [[maybe_unused]] const int putBack = linkat(dir, aside.c_str(), dir, name.c_str(), 0);
  unlinkat(dir, aside.c_str(), 0);
  return false;
}

// Why the node counts as busy, with the flag's age and what would let attach.exe remove it.
std::string BusyReason(int dir, const std::string& busy, const Outbound& outbound) {
  std::string reason = "the node is busy: " + busy + " stands";
  struct stat st;
  if (fstatat(dir, NameOf(busy).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return reason;
  reason += ", made " + Duration(std::chrono::seconds(std::time(nullptr) - st.st_mtime) / 60 * 60) + " ago";
  if (outbound.staleBusyAge.count() > 0)
    return reason + " (removed once older than " + Duration(outbound.staleBusyAge) + ", " +
           outbound.staleBusyRule + ")";
  return reason +
         " (when no mailer or tool holds it, KILL_OLD_BSY in attach.ini lets attach.exe remove a "
         "flag older than that)";
}

// The signals whose default ends or stops the process; held back while a busy flag stands.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                  SIGXCPU, SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&set, sig);
  return set;
}

// The text of the flow file name in dir, when it is a regular file (not followed through a
// link); empty otherwise, and the append refuses it with its reason later.
std::string FlowText(int dir, const std::string& name) {
  const int fd = OpenRegularAt(dir, name, O_RDONLY);
  if (fd < 0) return {};
  std::string text;
  char buf[65536];
  ssize_t n;
  // Bounded: a flow file past this size is not one a mailer wrote.
  while (text.size() < (size_t{64} << 20) && (n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The names of every flow file in dir of the node whose flow file is named flow, any flavour
// and letter case.
std::vector<std::string> NodeFlowFiles(int dir, const std::string& flow) {
  const std::string base = flow.substr(0, 8);
  std::vector<std::string> files;
  const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
  if (d == nullptr) {
    if (copy >= 0) close(copy);
    return files;
  }
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() == 12 && strncasecmp(name.c_str(), base.c_str(), 8) == 0 && name[8] == '.' &&
        std::strchr("fhicdFHICD", name[9]) != nullptr && strcasecmp(name.c_str() + 10, "lo") == 0)
      files.push_back(name);
  }
  closedir(d);
  return files;
}

bool SameFile(const std::string& a, const struct stat& b) {
  struct stat st;
  return stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// Whether the regular file name in dir (not followed through a link) holds the bytes of the
// open file fd.
bool SameContent(int dir, const std::string& name, int fd) {
  const int fa = OpenRegularAt(dir, name, O_RDONLY);
  bool same = fa >= 0;
  char ba[65536], bb[65536];
  off_t at = 0;
  while (same) {
    const ssize_t na = read(fa, ba, sizeof ba);
    ssize_t nb = 0;
    while (same && na > 0 && nb < na) {
      const ssize_t n = pread(fd, bb + nb, static_cast<size_t>(na - nb), at + nb);
      if (n <= 0) same = false;
      nb += n;
    }
    if (na < 0 || (same && std::memcmp(ba, bb, static_cast<size_t>(std::max<ssize_t>(na, 0))) != 0))
      same = false;
    if (na <= 0) {
      same = same && pread(fd, bb, 1, at) == 0;
      break;
    }
    at += na;
  }
  if (fa >= 0) close(fa);
  return same;
}

// A copy of the open file from made unnamed in the directory dir (linked in later by
// LinkSnapshot, so a process killed meanwhile leaves nothing), with mode (its group bits only
// when its group is group). A reflink where the file system can, else copied in the kernel,
// else read and written. -1 with the reason in why.
int Snapshot(int dir, int from, mode_t mode, gid_t group, std::string& temp, std::string& why) {
  struct stat st;
  if (fstat(from, &st) != 0) {
    why = std::strerror(errno);
    return -1;
  }
  // A copy that the file size limit would cut is refused before anything is written.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(st.st_size) > limit.rlim_cur) {
    why = std::string(std::strerror(EFBIG)) + " (the file size limit is " + std::to_string(limit.rlim_cur) +
          " bytes)";
    return -1;
  }
  temp.clear();
  int out = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (out < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: a named one, removed again on every failure.
    temp = ".attach-copy." + std::to_string(getpid());
    unlinkat(dir, temp.c_str(), 0);
    out = openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (out < 0) {
    why = std::strerror(errno);
    return -1;
  }
  int error = 0;
  if (ioctl(out, FICLONE, from) != 0) {
    off_t in = 0;
    bool kernel = true;
    while (error == 0 && in < st.st_size) {
      ssize_t n =
          kernel ? copy_file_range(from, &in, out, nullptr, static_cast<size_t>(st.st_size - in), 0) : -1;
      if (n < 0 && kernel && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) &&
          in == 0) {
        kernel = false;
        continue;
      }
      if (!kernel) {
        char buf[65536];
        n = pread(from, buf, sizeof buf, in);
        if (n > 0 && !WriteAll(out, buf, static_cast<size_t>(n))) n = -1;
        if (n > 0) in += n;
      }
      if (n < 0) error = errno;
      if (n == 0) break;  // the file shrank meanwhile: the copy holds what there was
    }
  }
  if (error == 0 && (!SetMode(out, mode, group) || fsync(out) != 0)) error = errno;
  if (error != 0) {
    close(out);
    if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
    why = std::strerror(error);
    return -1;
  }
  return out;
}

// Gives the snapshot out its name in dir (replacing a copy left there unqueued). False with errno.
bool LinkSnapshot(int dir, int out, const std::string& temp, const std::string& name) {
  if (!temp.empty()) return renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  const std::string self = "/proc/self/fd/" + std::to_string(out);
  if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST || unlinkat(dir, name.c_str(), 0) != 0) return false;
  return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Appends line to the flow file name in dir, creating it with mode first when it is missing (a
// flow file made here and left empty by a failed append is removed again).
AttachError AppendFlowLine(int dir, const std::string& flow, const std::string& line, mode_t mode,
                           gid_t group, std::string& message) {
  const std::string name = NameOf(flow);
  const int made = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made >= 0) {
    [[maybe_unused]] const bool moded = SetMode(made, mode, group);
    close(made);
  }
  const std::error_code e = AppendLineAt(dir, name, line);
  if (!e) return AttachError::kNone;
  if (made >= 0) unlinkat(dir, name.c_str(), 0);
  if (e == std::errc::too_many_symbolic_link_levels)
    message = flow + " is a symbolic link; a flow file must be a regular file: not written";
  else if (e == PlatformError::kNotRegularFile)
    message = flow + " is not a regular file (a FIFO, device or directory): not written";
  else
    message = "cannot write " + flow + ": " + e.message() + " (the flow file is left as it was)";
  return AttachError::kWriteFailed;
}

// Looks through the node's flow files in dir for the file: kNone with report when it is
// queued already, kBadPath with message when another file of its name is, kUsage when neither.
AttachError FindQueued(int dir, const FlowPaths& paths, const QueueRequest& request,
                       const std::string& queued, int spoolDir, std::string& message, std::string& report) {
  struct stat ours;
  if (fstat(request.fd, &ours) != 0) {
    message = "cannot look at " + request.line + ": " + std::strerror(errno);
    return AttachError::kBadPath;
  }
  const std::string name = NameOf(request.line);
  for (const std::string& flow : NodeFlowFiles(dir, NameOf(paths.flow))) {
    for (const std::string& line : QueuedPaths(FlowText(dir, flow))) {
      const bool same = line == queued
                            ? !request.copy || (spoolDir >= 0 && SameContent(spoolDir, name, request.fd))
                            : !request.copy && SameFile(line, ours);
      if (same) {
        report += request.line + " is already queued for this node (" + DirOf(paths.flow) + "/" + flow +
                  ": " + line + "), not added again\n";
        return AttachError::kNone;
      }
      if (NameOf(line) == name) {
        message = request.line + ": another file named " + name + " is queued for this node already (" +
                  DirOf(paths.flow) + "/" + flow + ": " + line + "); it would arrive in its place";
        return AttachError::kBadPath;
      }
    }
  }
  return AttachError::kUsage;
}

}  // namespace

std::string FlowLineAsRead(std::string_view raw) {
  // binkd reads a line as a C string: it ends at a NUL, and its trailing white space goes.
  size_t end = std::min(raw.find('\0'), raw.size());
  while (end > 0 && std::strchr(" \t\r\n\v\f", raw[end - 1]) != nullptr) --end;
  return std::string(raw.substr(0, end));
}

std::vector<std::string> QueuedPaths(const std::string& flowText) {
  std::vector<std::string> paths;
  size_t at = 0;
  while (at < flowText.size()) {
    size_t end = flowText.find('\n', at);
    if (end == std::string::npos) end = flowText.size();
    std::string line = FlowLineAsRead(std::string_view(flowText).substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == '~') continue;
    if (line[0] == '^' || line[0] == '#') line.erase(0, 1);
    paths.push_back(line);
  }
  return paths;
}

AttachError UnderBusyFlag(const std::string& busy, const Outbound& outbound, std::string& message,
                          std::string& report, const std::function<AttachError()>& work) {
  const DirFd dir = OpenOutboundDir(outbound, DirOf(busy), true);
  if (!dir.Open()) {
    message =
        "cannot open " + DirOf(busy) + ": " + std::strerror(errno) +
        (errno == ELOOP || errno == ENOTDIR ? " (a symbolic link or a file where a directory belongs)" : "");
    return AttachError::kWriteFailed;
  }
  return UnderBusyFlagAt(dir.Get(), busy, outbound, message, report, work);
}

AttachError UnderBusyFlagAt(int dir, const std::string& busy, const Outbound& outbound, std::string& message,
                            std::string& report, const std::function<AttachError()>& work) {
  const sigset_t ending = EndingSignals();
  sigset_t before;
  const auto end = std::chrono::steady_clock::now() + outbound.busyWait;
  struct stat top {};
  fstat(dir, &top);
  const std::string name = NameOf(busy);
  while (true) {
    sigprocmask(SIG_BLOCK, &ending, &before);
    const int lock = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock >= 0) {
      [[maybe_unused]] const bool moded = SetMode(lock, FileModeFor(top.st_mode), top.st_gid);
      const std::string pid = std::to_string(getpid()) + "\n";
      [[maybe_unused]] ssize_t ignored = write(lock, pid.data(), pid.size());
      close(lock);
      break;
    }
    const int error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (error != EEXIST) {
      message = "cannot make " + busy + ": " + std::strerror(error);
      return AttachError::kWriteFailed;
    }
    if (RemoveIfStale(dir, busy, outbound.staleBusyAge, report)) continue;
    if (std::chrono::steady_clock::now() >= end) {
      message = BusyReason(dir, busy, outbound);
      return AttachError::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const AttachError result = work();
  unlinkat(dir, name.c_str(), 0);
  sigprocmask(SIG_SETMASK, &before, nullptr);  // a signal held back acts now
  return result;
}

std::string SpoolCopyOwner(const std::string& spool, const std::string& path) {
  if (spool.empty() || path.size() <= spool.size() + 1 || path.compare(0, spool.size(), spool) != 0 ||
      path[spool.size()] != '/')
    return {};
  const size_t from = spool.size() + 1, slash = path.find('/', from);
  if (slash == std::string::npos) return {};
  const std::string uid = path.substr(from, slash - from);
  if (uid.empty() || uid.size() > 10 || uid.find_first_not_of("0123456789") != std::string::npos) return {};
  // A copy lies at SPOOL/UID/NODE/NAME; a path that goes elsewhere from there ("..") is no copy.
  const std::string_view rest = std::string_view(path).substr(slash + 1);
  const size_t mid = rest.find('/');
  if (mid == std::string_view::npos || rest.find('/', mid + 1) != std::string_view::npos) return {};
  for (const std::string_view part : {rest.substr(0, mid), rest.substr(mid + 1)})
    if (part.empty() || part == "." || part == "..") return {};
  return uid;
}

AttachError QueueFile(const FlowPaths& paths, const QueueRequest& request, const Outbound& outbound,
                      std::string& message, std::string& report) {
  std::string mailerName;
  const Identity mailer = MailerOf(outbound.dir, mailerName);
  if (!request.copy) {
    if (const std::string why = WhyCannotRead(request.line, mailer); !why.empty()) {
      message = request.line + ": the mailer " + why + "; the mailer is " + mailerName +
                (outbound.spool.empty() ? " (SPOOL in attach.ini queues a copy it can read)" : "");
      return AttachError::kBadPath;
    }
  }
  if (request.copy && outbound.spool.empty()) {
    message = request.line + ": " + request.whyCopy + ", and no SPOOL is set in attach.ini for a copy";
    return AttachError::kBadPath;
  }
  const DirFd dir = OpenOutboundDir(outbound, DirOf(paths.flow), true);
  if (!dir.Open()) {
    message =
        "cannot open " + DirOf(paths.flow) + ": " + std::strerror(errno) +
        (errno == ELOOP || errno == ENOTDIR ? " (a symbolic link or a file where a directory belongs)" : "");
    return AttachError::kWriteFailed;
  }
  struct stat top {};
  fstat(dir.Get(), &top);
  const std::string name = NameOf(request.line);

  // The spool: SPOOL/UID/ZONE.NET.NODE.POINT/, so every copy says who queued it.
  DirFd spoolDir;
  std::string queued = request.line;
  std::string rel;
  struct stat sp {};
  if (request.copy) {
    rel = std::to_string(request.owner) + "/" + paths.node;
    // Without the mailer's identity a missing spool is made, as the outbound's directories are.
    if (!request.strictSpool && stat(outbound.spool.c_str(), &sp) != 0 && errno == ENOENT) {
      const mode_t was = umask(~top.st_mode & 0777);  // the outbound's modes, on every level made
      MakeDirectories(outbound.spool);
      umask(was);
    }
    if (stat(outbound.spool.c_str(), &sp) != 0) {
      message = "cannot use the spool " + outbound.spool + ": " + std::strerror(errno);
      return AttachError::kWriteFailed;
    }
    if (request.strictSpool && (sp.st_uid != geteuid() || (sp.st_mode & 022) != 0 || !S_ISDIR(sp.st_mode))) {
      message = "the spool " + outbound.spool + " must be a directory of " +
                mailerName.substr(0, mailerName.find(' ')) + " that only it may write (it is " +
                ModeText(sp.st_mode) + "): nothing queued";
      return AttachError::kNoOutbound;
    }
    spoolDir = OpenDirectoryBeneath(outbound.spool, rel, false, MakeRule{});
    queued = outbound.spool + "/" + rel + "/" + name;
  }
  // Queued already? Asked before anything is made or copied, and again under the busy flag.
  if (const AttachError e = FindQueued(dir.Get(), paths, request, queued, spoolDir.Get(), message, report);
      e != AttachError::kUsage)
    return e;
  if (request.copy) {
    rlimit limit{};
    struct stat own {};
    if (fstat(request.fd, &own) == 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(own.st_size) > limit.rlim_cur) {
      message = "cannot copy " + request.line + " into " + outbound.spool + ": " + std::strerror(EFBIG) +
                " (the file size limit is " + std::to_string(limit.rlim_cur) + " bytes; nothing queued)";
      return AttachError::kWriteFailed;
    }
    // SPOOL/UID/ZONE.NET.NODE.POINT/, so every copy says who queued it. Without the mailer's
    // identity, the mailer's group must delete what the caller puts there.
    const mode_t spoolMode = (sp.st_mode & 0777) | (request.strictSpool ? 0 : S_IRWXG);
    if (!spoolDir.Open())
      spoolDir = OpenDirectoryBeneath(outbound.spool, rel, true, MakeRule{spoolMode, sp.st_gid});
    if (!spoolDir.Open()) {
      message = "cannot make " + outbound.spool + "/" + rel + ": " + std::strerror(errno) +
                (errno == ELOOP || errno == ENOTDIR ? " (a symbolic link or a file where a directory belongs)"
                                                    : "") +
                " (nothing queued)";
      return AttachError::kWriteFailed;
    }
  }
  int snapshot = -1;
  std::string temp;
  if (request.copy) {
    fstat(spoolDir.Get(), &sp);
    std::string why;
    snapshot = Snapshot(spoolDir.Get(), request.fd,
                        FileModeFor(sp.st_mode) | (request.strictSpool ? 0 : S_IRGRP), sp.st_gid, temp, why);
    if (snapshot < 0) {
      message = "cannot copy " + request.line + " into " + outbound.spool + ": " + why + " (nothing queued)";
      return AttachError::kWriteFailed;
    }
  }
  const AttachError result = UnderBusyFlagAt(dir.Get(), paths.busy, outbound, message, report, [&] {
    if (const AttachError e = FindQueued(dir.Get(), paths, request, queued, spoolDir.Get(), message, report);
        e != AttachError::kUsage)
      return e;
    // The node's queue does not name it: a copy standing there is one left over, and is replaced.
    if (snapshot >= 0 && !LinkSnapshot(spoolDir.Get(), snapshot, temp, name)) {
      message =
          "cannot put the copy in place as " + queued + ": " + std::strerror(errno) + " (nothing queued)";
      return AttachError::kWriteFailed;
    }
    temp.clear();
    if (snapshot >= 0 && !request.strictSpool) {
      if (const std::string why = WhyCannotRead(queued, mailer); !why.empty()) {
        unlinkat(spoolDir.Get(), name.c_str(), 0);
        message = request.line + ": the mailer could not use its copy in the spool: it " + why +
                  "; the mailer is " + mailerName;
        return AttachError::kBadPath;
      }
    }
    const AttachError appended = AppendFlowLine(dir.Get(), paths.flow, snapshot >= 0 ? "^" + queued : queued,
                                                FileModeFor(top.st_mode), top.st_gid, message);
    if (appended != AttachError::kNone && snapshot >= 0) unlinkat(spoolDir.Get(), name.c_str(), 0);
    return appended;
  });
  if (snapshot >= 0) close(snapshot);
  if (!temp.empty()) unlinkat(spoolDir.Get(), temp.c_str(), 0);  // not linked in: the named copy goes
  return result;
}

}  // namespace zelkor
