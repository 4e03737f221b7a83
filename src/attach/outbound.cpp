#include "attach/outbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "base/setting_line.h"
#include "platform/text_file.h"

namespace zelkor {
namespace {

struct Domain {
  std::string name;
  std::string outbound;
  int zone = 0;
  std::string aliasFor;
};

// Reads binkd's configuration, following include lines (at most a few levels deep).
void ReadBinkdDomains(const std::string& file, std::vector<Domain>& domains, int depth, bool& opened) {
  std::vector<std::string> lines;
  if (depth > 8 || !ReadTextLines(file, lines, std::numeric_limits<size_t>::max())) return;
  opened = true;
  for (const std::string& line : lines) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string keyword;
    if (!(words >> keyword)) continue;
    keyword = SettingKey(keyword);
    if (keyword == "INCLUDE") {
      std::string included;
      if (words >> included) ReadBinkdDomains(included, domains, depth + 1, opened);
    } else if (keyword == "DOMAIN") {
      Domain d;
      std::string second;
      words >> d.name >> second;
      if (second == "alias-for") {
        words >> d.aliasFor;
      } else {
        d.outbound = second;
        words >> d.zone;
      }
      domains.push_back(d);
    }
  }
}

const Domain* ChooseDomain(const std::vector<Domain>& domains, const std::string& wanted) {
  std::string name = wanted;
  for (int hops = 0; hops < 8 && !name.empty(); ++hops) {
    for (const Domain& d : domains) {
      if (d.name != name) continue;
      if (d.aliasFor.empty()) return &d;
      name = d.aliasFor;
      break;
    }
  }
  for (const Domain& d : domains)
    if (d.aliasFor.empty()) return &d;
  return nullptr;
}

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

bool FindOutbound(const std::string& homeDir, const std::string& domain, Outbound& out, std::string& message,
                  const std::string& defaultBinkdConfig) {
  std::string binkdConfig = defaultBinkdConfig;
  Outbound direct;
  std::vector<std::string> lines;
  ReadTextLines(homeDir + "attach.ini", lines, std::numeric_limits<size_t>::max());
  for (const std::string& whole : lines) {
    const std::string line = whole.substr(0, kSettingLineUsed);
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
      message = "attach.ini gives OUTBOUND but no ZONE from 1 to 4095";
      return false;
    }
    out = direct;
    return true;
  }
  std::vector<Domain> domains;
  bool opened = false;
  ReadBinkdDomains(binkdConfig, domains, 0, opened);
  const Domain* d = ChooseDomain(domains, domain);
  if (d == nullptr || d->outbound.empty() || d->zone < 1 || d->zone > 4095) {
    message = opened ? "no domain line with an outbound and a zone in " + binkdConfig
                     : "no outbound known: cannot read " + binkdConfig +
                           " (set BINKD, or OUTBOUND and ZONE, in " + homeDir + "attach.ini)";
    return false;
  }
  out.dir = d->outbound;
  out.busyWait = direct.busyWait;
  while (out.dir.size() > 1 && out.dir.back() == '/') out.dir.pop_back();
  out.defaultZone = d->zone;
  return true;
}

FlowPaths FlowFileOf(const Outbound& outbound, const FidoAddress& a, Flavour flavour) {
  std::string dir = outbound.dir;
  if (a.zone != outbound.defaultZone) dir += "." + Hex(a.zone, 3);
  const char letter = flavour == Flavour::kHold ? 'h' : flavour == Flavour::kImmediate ? 'i' : 'f';
  std::string base = Hex(a.net, 4) + Hex(a.node, 4);
  if (a.point != 0) {
    dir += "/" + ExistingSpelling(dir, base + ".pnt");
    base = Hex(0, 4) + Hex(a.point, 4);
  }
  FlowPaths paths;
  paths.flow = dir + "/" + ExistingSpelling(dir, base + "." + letter + "lo");
  paths.busy = dir + "/" + ExistingSpelling(dir, base + ".bsy");
  return paths;
}

AttachError AppendToFlow(const FlowPaths& paths, const std::string& path, std::chrono::milliseconds wait,
                         std::string& message) {
  if (!MakeDirectories(DirOf(paths.flow))) {
    message = "cannot make " + DirOf(paths.flow) + ": " + std::strerror(errno);
    return AttachError::kWriteFailed;
  }
  const auto end = std::chrono::steady_clock::now() + wait;
  int lock;
  while ((lock = open(paths.busy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) < 0) {
    if (errno != EEXIST) {
      message = "cannot make " + paths.busy + ": " + std::strerror(errno);
      return AttachError::kWriteFailed;
    }
    if (std::chrono::steady_clock::now() >= end) {
      message = "the node is busy (" + paths.busy + " stays)";
      return AttachError::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  [[maybe_unused]] ssize_t ignored = write(lock, pid.data(), pid.size());
  close(lock);

  AttachError result = AttachError::kNone;
  const int fd = open(paths.flow.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const std::string line = path + "\n";
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || close(fd) != 0) {
    message = "cannot write " + paths.flow + ": " + std::strerror(errno);
    result = AttachError::kWriteFailed;
  }
  unlink(paths.busy.c_str());
  return result;
}

}  // namespace zelkor
