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

#include "fido/binkd_config.h"
#include "base/setting_line.h"
#include "platform/append_line.h"
#include "platform/errors.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

bool MakeDirectories(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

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

}  // namespace

AttachError ResolveAddress(const std::string& attachIni, const std::string& addressText, Outbound& out,
                           FidoAddress& address, std::string& message, std::vector<std::string>& warnings,
                           const std::string& defaultBinkdConfig) {
  FidoAddress probe;
  if (!ParseFidoAddress(addressText, 1, probe)) {
    message = "not an address: \"" + addressText + "\"";
    return AttachError::kBadAddress;
  }
  std::string binkdConfig = defaultBinkdConfig;
  Outbound direct;
  TextFileReader ini;
  // An attach.ini that cannot be read, or is no file at all, gives nothing: binkd's is used.
  ini.Open(attachIni, kSettingsFileMostBytes);
  TextLine whole;
  while (ini.ReadLine(whole)) {
    const std::string line = SettingLineUsed(whole.text, whole.tooLong);
    if (!IsSettingLine(line)) continue;
    std::string key, value;
    SplitSettingLine(line, key, value);
    key = SettingKey(key);
    if (key == "BINKD") binkdConfig = value;
    if (key == "OUTBOUND") direct.dir = value;
    if (key == "ZONE") direct.defaultZone = std::atoi(value.c_str());
    if (key == "BUSY_WAIT") direct.busyWait = std::chrono::seconds(std::atoi(value.c_str()));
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
  if (config.killOldBsy.count() > 0) out.staleBusyAge = config.killOldBsy;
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
  paths.flow = dir + "/" + ExistingSpelling(dir, base + "." + letter + "lo");
  paths.busy = dir + "/" + ExistingSpelling(dir, base + ".bsy");
  return paths;
}

namespace {

// Removes the busy flag busy when it is older than staleAge, saying so in report. True when it
// is gone (removed here, or by its holder meanwhile), so the caller may try again at once.
bool RemoveIfStale(const std::string& busy, std::chrono::seconds staleAge, std::string& report) {
  struct stat seen;
  if (lstat(busy.c_str(), &seen) != 0) return errno == ENOENT;
  const auto age = std::chrono::seconds(std::time(nullptr) - seen.st_mtime);
  if (!S_ISREG(seen.st_mode) || age <= staleAge) return false;
  // Moved aside before it is removed, and removed only when the flag moved is the one seen old:
  // another attach.exe may have found the same stale flag and made its own since.
  const std::string aside = DirOf(busy) + "/.attach-stale-" + std::to_string(getpid());
  if (rename(busy.c_str(), aside.c_str()) != 0) return errno == ENOENT;
  struct stat moved;
  if (lstat(aside.c_str(), &moved) == 0 && moved.st_dev == seen.st_dev && moved.st_ino == seen.st_ino) {
    unlink(aside.c_str());
    report += "removed the stale busy flag " + busy + ", untouched for " + std::to_string(age.count() / 60) +
              " minutes (the limit is " + std::to_string(staleAge.count() / 60) + ")\n";
    return true;
  }
  // Someone's fresh flag was moved: it goes back, unless a newer one stands there already.
  [[maybe_unused]] const int putBack = link(aside.c_str(), busy.c_str());
  unlink(aside.c_str());
  return false;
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

}  // namespace

AttachError UnderBusyFlag(const std::string& busy, const Outbound& outbound, std::string& message,
                          std::string& report, const std::function<AttachError()>& work) {
  const sigset_t ending = EndingSignals();
  sigset_t before;
  const auto end = std::chrono::steady_clock::now() + outbound.busyWait;
  while (true) {
    sigprocmask(SIG_BLOCK, &ending, &before);
    const int lock = open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (lock >= 0) {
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
      message = "the node is busy (" + busy + " stands)";
      return AttachError::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const AttachError result = work();
  unlink(busy.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);  // a signal held back acts now
  return result;
}

AttachError AppendToFlow(const FlowPaths& paths, const std::string& path, const Outbound& outbound,
                         std::string& message, std::string& report) {
  if (!MakeDirectories(DirOf(paths.flow))) {
    message = "cannot make " + DirOf(paths.flow) + ": " + std::strerror(errno);
    return AttachError::kWriteFailed;
  }
  return UnderBusyFlag(paths.busy, outbound, message, report, [&] {
    const std::error_code e = AppendLine(paths.flow, path);
    if (!e) return AttachError::kNone;
    if (e == std::errc::too_many_symbolic_link_levels)
      message = paths.flow + " is a symbolic link; a flow file must be a regular file: not written";
    else if (e == PlatformError::kNotRegularFile)
      message = paths.flow + " is not a regular file (a FIFO, device or directory): not written";
    else
      message = "cannot write " + paths.flow + ": " + e.message() + " (the flow file is left as it was)";
    return AttachError::kWriteFailed;
  });
}

}  // namespace zelkor
