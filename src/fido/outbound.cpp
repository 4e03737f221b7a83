#include "fido/outbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether the directory dir lets its group write (the outbound shared by a group).
bool GroupWritable(const std::string& dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0;
}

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
  if (ini.killOldBsy.count() > 0) {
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
  if (out.staleBusyAge.count() == 0 && config.killOldBsy.count() > 0) {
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

// Minutes in words: "12 minutes".
std::string Minutes(std::chrono::seconds age) { return std::to_string(age.count() / 60) + " minutes"; }

// Removes the busy flag busy when staleAge is set and the flag is older, saying so in report.
// True when it is gone (removed here, or by its holder meanwhile), so the caller may try again.
bool RemoveIfStale(const std::string& busy, std::chrono::seconds staleAge, std::string& report) {
  struct stat seen;
  if (lstat(busy.c_str(), &seen) != 0) return errno == ENOENT;
  const auto age = std::chrono::seconds(std::time(nullptr) - seen.st_mtime);
  if (staleAge.count() <= 0 || !S_ISREG(seen.st_mode) || age <= staleAge) return false;
  // Moved aside before it is removed, and removed only when the flag moved is the one seen old:
  // another attach.exe may have found the same stale flag and made its own since.
  const std::string aside = DirOf(busy) + "/.attach-stale-" + std::to_string(getpid());
  if (rename(busy.c_str(), aside.c_str()) != 0) return errno == ENOENT;
  struct stat moved;
  if (lstat(aside.c_str(), &moved) == 0 && moved.st_dev == seen.st_dev && moved.st_ino == seen.st_ino) {
    unlink(aside.c_str());
    report += "removed the stale busy flag " + busy + ", untouched for " + Minutes(age) + " (the limit is " +
              Minutes(staleAge) + ")\n";
    return true;
  }
  // Someone's fresh flag was moved: it goes back, unless a newer one stands there already.
  [[maybe_unused]] const int putBack = link(aside.c_str(), busy.c_str());
  unlink(aside.c_str());
  return false;
}

// Why the node counts as busy, with the flag's age and what would let attach.exe remove it.
std::string BusyReason(const std::string& busy, const Outbound& outbound) {
  std::string reason = "the node is busy: " + busy + " stands";
  struct stat st;
  if (lstat(busy.c_str(), &st) != 0) return reason;
  reason += ", made " + Minutes(std::chrono::seconds(std::time(nullptr) - st.st_mtime)) + " ago";
  if (outbound.staleBusyAge.count() > 0)
    return reason + " (removed once older than " + Minutes(outbound.staleBusyAge) + ", " +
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

// The text of a flow file, when it is a regular file (not followed through a link); empty
// otherwise, and the append refuses it with its reason later.
std::string FlowText(const std::string& flow) {
  const int fd = open(flow.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[65536];
    ssize_t n;
    // Bounded: a flow file past this size is not one a mailer wrote.
    while (text.size() < (size_t{64} << 20) && (n = read(fd, buf, sizeof buf)) > 0)
      text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// Every flow file of the node whose flow file is flow, any flavour and letter case.
std::vector<std::string> NodeFlowFiles(const std::string& flow) {
  const std::string dir = DirOf(flow);
  const std::string base = NameOf(flow).substr(0, 8);
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() == 12 && strncasecmp(name.c_str(), base.c_str(), 8) == 0 && name[8] == '.' &&
        std::strchr("fhicdFHICD", name[9]) != nullptr && strcasecmp(name.c_str() + 10, "lo") == 0)
      files.push_back(dir + "/" + name);
  }
  closedir(d);
  return files;
}

bool SameFile(const std::string& a, const struct stat& b) {
  struct stat st;
  return stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// Whether the files at a and b hold the same bytes.
bool SameContent(const std::string& a, const std::string& b) {
  const int fa = open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int fb = open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  char ba[65536], bb[65536];
  while (same) {
    const ssize_t na = read(fa, ba, sizeof ba);
    ssize_t nb = 0;
    while (same && nb < na) {
      const ssize_t n = read(fb, bb + nb, static_cast<size_t>(na - nb));
      if (n <= 0) same = false;
      nb += n;
    }
    if (na < 0 || (same && std::memcmp(ba, bb, static_cast<size_t>(na)) != 0)) same = false;
    if (na == 0) {
      same = same && read(fb, bb, 1) == 0;
      break;
    }
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// Copies from into a new file in dir, readable by the mailer's group; its name goes to copy. The
// copy is whole, or removed and the reason in message.
bool CopyForSpool(const std::string& from, const std::string& dir, gid_t group, std::string& copy,
                  std::string& message) {
  copy = dir + "/.attach-copy." + std::to_string(getpid());
  const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    message = "cannot read " + from + ": " + std::strerror(errno);
    return false;
  }
  const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  int error = out < 0 ? errno : 0;
  char buf[65536];
  while (error == 0) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 || !WriteAll(out, buf, static_cast<size_t>(n))) error = errno;
  }
  close(in);
  if (error == 0) {
    // The group the mailer reads by, when the caller may give it; the mode says the rest.
    [[maybe_unused]] const int chowned = fchown(out, static_cast<uid_t>(-1), group);
    if (fchmod(out, CreationMode(false, false) | S_IRGRP) != 0 || fsync(out) != 0) error = errno;
  }
  if (out >= 0 && close(out) != 0 && error == 0) error = errno;
  if (error != 0) {
    if (out >= 0) unlink(copy.c_str());
    message = "cannot copy " + from + " into " + dir + ": " + std::strerror(error) + " (nothing queued)";
    return false;
  }
  return true;
}

// The node's directory in the spool: made when missing; the mailer's group may remove what is in
// it (the mailer deletes each copy once it is sent).
bool MakeSpoolDir(const std::string& dir, gid_t group, std::string& message) {
  struct stat st;
  const bool made = stat(dir.c_str(), &st) != 0;
  if (made && !MakeDirectories(dir, true)) {
    message = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (made && stat(dir.c_str(), &st) == 0) {
    [[maybe_unused]] const int chowned = chown(dir.c_str(), static_cast<uid_t>(-1), group);
    [[maybe_unused]] const int chmodded = chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXG);
  }
  return true;
}

// Appends line to the flow file, creating it with the outbound's modes first when it is missing
// (a flow file made here and left empty by a failed append is removed again).
AttachError AppendFlowLine(const std::string& flow, const std::string& line, bool groupWrite,
                           std::string& message) {
  const int made = open(flow.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (made >= 0) {
    [[maybe_unused]] const int chmodded = fchmod(made, CreationMode(false, groupWrite));
    close(made);
  }
  const std::error_code e = AppendLine(flow, line);
  if (!e) return AttachError::kNone;
  if (made >= 0) unlink(flow.c_str());
  if (e == std::errc::too_many_symbolic_link_levels)
    message = flow + " is a symbolic link; a flow file must be a regular file: not written";
  else if (e == PlatformError::kNotRegularFile)
    message = flow + " is not a regular file (a FIFO, device or directory): not written";
  else
    message = "cannot write " + flow + ": " + e.message() + " (the flow file is left as it was)";
  return AttachError::kWriteFailed;
}

}  // namespace

std::vector<std::string> QueuedPaths(const std::string& flowText) {
  std::vector<std::string> paths;
  size_t at = 0;
  while (at < flowText.size()) {
    size_t end = flowText.find('\n', at);
    if (end == std::string::npos) end = flowText.size();
    std::string line = flowText.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r')))
      line.pop_back();
    if (line.empty() || line[0] == '~') continue;
    if (line[0] == '^' || line[0] == '#') line.erase(0, 1);
    paths.push_back(line);
  }
  return paths;
}

AttachError UnderBusyFlag(const std::string& busy, const Outbound& outbound, std::string& message,
                          std::string& report, const std::function<AttachError()>& work) {
  const sigset_t ending = EndingSignals();
  sigset_t before;
  const auto end = std::chrono::steady_clock::now() + outbound.busyWait;
  const mode_t mode = CreationMode(false, GroupWritable(outbound.dir));
  while (true) {
    sigprocmask(SIG_BLOCK, &ending, &before);
    const int lock = open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (lock >= 0) {
      [[maybe_unused]] const int chmodded = fchmod(lock, mode);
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
    if (RemoveIfStale(busy, outbound.staleBusyAge, report)) continue;
    if (std::chrono::steady_clock::now() >= end) {
      message = BusyReason(busy, outbound);
      return AttachError::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const AttachError result = work();
  unlink(busy.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);  // a signal held back acts now
  return result;
}

AttachError QueueFile(const FlowPaths& paths, const std::string& path, const Outbound& outbound,
                      std::string& message, std::string& report) {
  std::string mailerName;
  const Identity mailer = MailerOf(outbound.dir, mailerName);
  if (outbound.spool.empty()) {
    if (const std::string why = WhyCannotRead(path, mailer); !why.empty()) {
      message = path + ": the mailer " + why + "; the mailer is " + mailerName +
                " (SPOOL in attach.ini queues a copy it can read)";
      return AttachError::kBadPath;
    }
  }
  const bool groupWrite = GroupWritable(outbound.dir);
  if (!MakeDirectories(DirOf(paths.flow), groupWrite)) {
    message = "cannot make " + DirOf(paths.flow) + ": " + std::strerror(errno);
    return AttachError::kWriteFailed;
  }
  struct stat ours;
  if (stat(path.c_str(), &ours) != 0) {
    message = "cannot look at " + path + ": " + std::strerror(errno);
    return AttachError::kBadPath;
  }
  const std::string name = NameOf(path);
  // With a spool the copy is made before the node is locked, so a long copy holds nobody up.
  std::string queued = path, copy;
  if (!outbound.spool.empty()) {
    const std::string dir = outbound.spool + "/" + paths.node;
    if (!MakeSpoolDir(dir, mailer.groups.front(), message) ||
        !CopyForSpool(path, dir, mailer.groups.front(), copy, message))
      return AttachError::kWriteFailed;
    if (const std::string why = WhyCannotRead(copy, mailer); !why.empty()) {
      unlink(copy.c_str());
      message = path + ": the mailer could not use its copy in the spool: it " + why + "; the mailer is " +
                mailerName;
      return AttachError::kBadPath;
    }
    queued = dir + "/" + name;
  }
  const AttachError result = UnderBusyFlag(paths.busy, outbound, message, report, [&] {
    for (const std::string& flow : NodeFlowFiles(paths.flow)) {
      for (const std::string& line : QueuedPaths(FlowText(flow))) {
        const bool same =
            line == queued ? copy.empty() || SameContent(line, path) : copy.empty() && SameFile(line, ours);
        if (same) {
          report += path + " is already queued for this node (" + flow + ": " + line + "), not added again\n";
          return AttachError::kNone;
        }
        if (NameOf(line) == name) {
          message = path + ": another file named " + name + " is queued for this node already (" + flow +
                    ": " + line + "); it would arrive in its place";
          return AttachError::kBadPath;
        }
      }
    }
    // The node's queue does not name it: a copy there is one left over, and is replaced.
    if (!copy.empty() && rename(copy.c_str(), queued.c_str()) != 0) {
      message = "cannot put the copy in place as " + queued + ": " + std::strerror(errno);
      return AttachError::kWriteFailed;
    }
    const AttachError appended =
        AppendFlowLine(paths.flow, copy.empty() ? queued : "^" + queued, groupWrite, message);
    if (appended != AttachError::kNone && !copy.empty()) unlink(queued.c_str());
    if (!copy.empty()) copy = queued;
    return appended;
  });
  if (!copy.empty() && copy != queued) unlink(copy.c_str());  // not queued: the copy goes
  return result;
}

}  // namespace zelkor
