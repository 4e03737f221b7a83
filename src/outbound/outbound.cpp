#include "outbound/outbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/catalogue.h"
#include "fido/binkd_config.h"
#include "outbound/access.h"
#include "outbound/attach_ini.h"
#include "outbound/beneath.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_file.h"
#include "outbound/spool.h"
#include "platform/append_line.h"
#include "platform/errors.h"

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

namespace {

// The outbound attach.ini gives: its OUTBOUND and ZONE (dir empty when it names none), its waits,
// its spool and limits.
Outbound FromAttachIni(const AttachIni& ini, const std::string& attachIni) {
  Outbound direct;
  direct.dir = ini.outbound;
  direct.defaultZone = ini.zone;
  direct.busyWait = ini.busyWait;
  direct.spool = ini.spool;
  direct.flagLimit = ini.flagLimit;
  direct.limits = ini.limits;
  while (direct.spool.size() > 1 && direct.spool.back() == '/') direct.spool.pop_back();
  while (direct.dir.size() > 1 && direct.dir.back() == '/') direct.dir.pop_back();
  if (ini.killOldBsySet) {  // 0 there means never, whatever binkd's kill-old-bsy says
    direct.staleBusyAge = ini.killOldBsy;
    direct.staleBusyRule = TrLocal("KILL_OLD_BSY в %s", {attachIni});
  }
  return direct;
}

// The outbound of the address in binkd's configuration, over what attach.ini set (out), as binkd
// finds it: the domain written after '@' (probe's), else the domain of the address's zone.
AttachError FromBinkd(const std::string& binkdConfig, const std::string& attachIni,
                      const std::string& addressText, const FidoAddress& probe, bool killOldBsySet,
                      Outbound& out, FidoAddress& address, std::string& message,
                      std::vector<std::string>& warnings) {
  const BinkdConfig config = ReadBinkdConfig(binkdConfig);
  warnings.insert(warnings.end(), config.warnings.begin(), config.warnings.end());
  const BinkdDomain* first = DomainOfZone(config, 0);
  if (first == nullptr) {
    message = config.opened
                  ? TrLocal("в %s нет строки domain с outbound и зоной", {binkdConfig})
                  : TrLocal("outbound неизвестен: не прочитать %s (задайте BINKD или OUTBOUND и ZONE в %s)",
                            {binkdConfig, attachIni});
    return AttachError::kNoOutbound;
  }
  // As binkd completes an address: a missing zone is the domain's, else the first own address's.
  const BinkdDomain* domain = nullptr;
  int defaultZone = config.addresses.empty() ? first->zone : config.addresses.front().zone;
  if (!probe.domain.empty()) {
    domain = FindBinkdDomain(config, probe.domain);
    if (domain == nullptr) {
      message =
          TrLocal("неизвестный домен \"%s\": в %s нет для него строки domain", {probe.domain, binkdConfig});
      return AttachError::kBadAddress;
    }
    defaultZone = domain->zone;
  }
  ParseFidoAddress(addressText, defaultZone, address);
  if (domain == nullptr) domain = DomainOfZone(config, address.zone);
  out.dir = domain->outbound;
  while (out.dir.size() > 1 && out.dir.back() == '/') out.dir.pop_back();
  out.defaultZone = domain->zone;
  if (!killOldBsySet && config.killOldBsy.count() > 0) {
    out.staleBusyAge = config.killOldBsy;
    out.staleBusyRule = TrLocal("kill-old-bsy в %s", {binkdConfig});
  }
  return AttachError::kNone;
}

}  // namespace

AttachError ResolveAddress(const std::string& attachIni, const std::string& addressText, Outbound& out,
                           FidoAddress& address, std::string& message, std::vector<std::string>& warnings,
                           const std::string& defaultBinkdConfig) {
  FidoAddress probe;
  if (!ParseFidoAddress(addressText, 1, probe)) {
    message = TrLocal("не адрес: \"%s\"", {addressText});
    return AttachError::kBadAddress;
  }
  AttachIni ini;
  if (!ReadAttachIni(attachIni, ini, message)) return AttachError::kNoOutbound;
  Outbound direct = FromAttachIni(ini, attachIni);
  if (direct.dir.empty()) {
    const AttachError e =
        FromBinkd(ini.binkd.empty() ? defaultBinkdConfig : ini.binkd, attachIni, addressText, probe,
                  ini.killOldBsySet, direct, address, message, warnings);
    if (e == AttachError::kNone) out = direct;
    return e;
  }
  if (direct.defaultZone < 1 || direct.defaultZone > 4095) {
    message = TrLocal("%s задаёт OUTBOUND, но не ZONE от 1 до 4095", {attachIni});
    return AttachError::kNoOutbound;
  }
  out = direct;
  ParseFidoAddress(addressText, out.defaultZone, address);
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
    message = TrLocal("%s - символьная ссылка; файл потока должен быть обычным файлом: не записано", {flow});
  else if (e == PlatformError::kNotRegularFile)
    message = TrLocal("%s - не обычный файл (FIFO, устройство или каталог): не записано", {flow});
  else
    message = TrLocal("не удалось записать %s: %s (файл потока остался как был)", {flow, ErrorText(e)});
  return AttachError::kWriteFailed;
}

bool SameFile(const std::string& a, const struct stat& b) {
  struct stat st;
  return stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// What the owner's own lines for the node say of the file.
struct OwnLines {
  std::string queued;               // "FLOW: LINE" of the line that queues it already
  std::string clash;                // "FLOW: LINE" of the line that queues another file of its name
  std::vector<std::string> copies;  // the names of the owner's copies in copyDir that lines name
};

// Reads every flow file of the node in dir for the lines of whoever request says queues (his
// copies; in place, with the mailer's identity, the mailer's lines), asking same of each whether
// it queues the file.
OwnLines ReadOwnLines(int dir, const FlowPaths& paths, const QueueRequest& request, const Outbound& outbound,
                      const std::string& copyDir, const std::function<bool(const std::string&)>& same) {
  const std::string me =
      std::to_string(!request.copy && outbound.mailersIdentity ? request.mailer : request.owner);
  const std::string name = NameOf(request.line);
  OwnLines own;
  for (const std::string& flow : NodeFlowFiles(dir, NameOf(paths.flow))) {
    const int fd = OpenRegularAt(dir, flow, O_RDONLY);
    if (fd < 0) continue;  // the append says why, should it come to one
    ForEachFlowLine(fd, [&](const FlowLine& l) {
      if (!l.queued) return true;
      const std::string path(l.path);
      if (LineOwner(outbound, path, request.mailer) != me) return true;
      if (!copyDir.empty() && DirOf(path) == copyDir) own.copies.push_back(NameOf(path));
      const std::string where = DirOf(paths.flow) + "/" + flow + ": " + std::string(l.text);
      if (same(path)) {
        own.queued = where;
        return false;
      }
      if (NameOf(path) == name && own.clash.empty()) own.clash = where;
      return true;
    });
    close(fd);
    if (!own.queued.empty()) break;
  }
  return own;
}

// Says what ReadOwnLines found: kNone with report when the file is queued already, kBadPath with
// message when another of its name is, kUsage when neither.
AttachError Verdict(const OwnLines& own, const QueueRequest& request, std::string& message,
                    std::string& report) {
  if (!own.queued.empty()) {
    report +=
        TrLocal("%s уже в очереди для этого узла (%s), второй раз не добавлен", {request.line, own.queued}) +
        "\n";
    return AttachError::kNone;
  }
  if (!own.clash.empty()) {
    message =
        TrLocal("%s: другой ваш файл с именем %s уже в очереди для этого узла (%s); пришёл бы вместо него",
                {request.line, NameOf(request.line), own.clash});
    return AttachError::kBadPath;
  }
  return AttachError::kUsage;
}

// Copies in the node's folder that no line of the owner's names (left by a process that died
// before its line was written) go.
void RemoveUnqueuedCopies(int node, std::vector<std::string> named) {
  std::sort(named.begin(), named.end());
  for (const std::string& left : EntriesOf(node))
    if (!std::binary_search(named.begin(), named.end(), left)) unlinkat(node, left.c_str(), 0);
}

// The whole copy of request.fd in the node's folder of spool, made unnamed within the spool's
// bounds; the descriptor (temp: a named stand-in where unnamed files are not had), or -1 with
// message.
int MakeCopy(const UserSpool& spool, DirFd& node, const FlowPaths& paths, const QueueRequest& request,
             const Outbound& outbound, std::string& temp, std::string& message) {
  struct stat file {};
  fstat(request.fd, &file);
  if (CheckSpoolRoom(spool, file, 0, outbound, request.line, message) != AttachError::kNone) return -1;
  if (!node.Open()) node = spool.Node(paths.node, true);
  if (!node.Open()) {
    const std::error_code e = LastSystemError();
    message = TrLocal("не удалось создать %s: %s%s (ничего не поставлено)",
                      {spool.Path() + "/" + paths.node, ErrorText(e), WhereADirectoryBelongs(e)});
    return -1;
  }
  struct stat nodeSt {};
  fstat(node.Get(), &nodeSt);
  std::string why;
  bool noRoom = false;  // why is then the whole message
  const int copy = CopyInto(
      node.Get(), request.fd, FileModeFor(nodeSt.st_mode) | (outbound.mailersIdentity ? 0 : S_IRGRP),
      nodeSt.st_gid, temp, why, [&](uint64_t needed, std::string& full) {
        noRoom = CheckSpoolRoom(spool, file, needed, outbound, request.line, full) != AttachError::kNone;
        return !noRoom;
      });
  if (copy < 0)
    message = noRoom ? why
                     : TrLocal("не удалось скопировать %s в %s: %s (ничего не поставлено)",
                               {request.line, outbound.spool, why});
  return copy;
}

// The copy's part of QueueFile: under the owner's folder lock in the spool.
AttachError QueueCopy(int dir, const FlowPaths& paths, const QueueRequest& request, const Outbound& outbound,
                      const std::function<AttachError(const std::string&)>& append, std::string& message,
                      std::string& report) {
  UserSpool spool;
  if (const AttachError e = spool.Open(outbound, request.owner, message); e != AttachError::kNone) return e;
  spool.Tidy(false);  // what binkd has sent leaves empty folders
  const std::string name = NameOf(request.line);
  const std::string folder = spool.Path() + "/" + paths.node, queued = folder + "/" + name;
  DirFd node = spool.Node(paths.node, false);
  OwnLines own = ReadOwnLines(dir, paths, request, outbound, folder, [&](const std::string& path) {
    return path == queued && node.Open() && SameContent(node.Get(), name, request.fd);
  });
  if (const AttachError e = Verdict(own, request, message, report); e != AttachError::kUsage) return e;
  if (node.Open()) RemoveUnqueuedCopies(node.Get(), own.copies);
  std::string temp;
  const int copy = MakeCopy(spool, node, paths, request, outbound, temp, message);
  if (copy < 0) {
    spool.Tidy(true);
    return AttachError::kWriteFailed;
  }
  // Once the copy has its name, the send goes to its end: no key of the caller's terminal leaves a
  // copy without its line.
  IgnoreTerminalSignals();
  AttachError result = AttachError::kNone;
  if (!LinkCopy(node.Get(), copy, temp, name)) {
    message = TrLocal("не удалось поставить копию на место как %s: %s (ничего не поставлено)",
                      {queued, ErrorText(LastSystemError())});
    result = AttachError::kWriteFailed;
  }
  close(copy);
  if (!temp.empty() && result != AttachError::kNone) unlinkat(node.Get(), temp.c_str(), 0);
  if (result == AttachError::kNone && !outbound.mailersIdentity) {
    // The mailer reads the copy with its own rights: in a spool the group shares, it must.
    std::string mailerName;
    if (const std::string cannot = WhyCannotRead(queued, MailerOf(outbound.dir, mailerName));
        !cannot.empty()) {
      message = TrLocal("%s: мейлер не смог бы взять свою копию в спуле: он %s; мейлер - %s",
                        {request.line, cannot, mailerName});
      result = AttachError::kBadPath;
    }
  }
  if (result == AttachError::kNone) result = append("^" + queued);
  if (result != AttachError::kNone) {
    unlinkat(node.Get(), name.c_str(), 0);
    spool.Tidy(true);
  }
  return result;
}

}  // namespace

std::vector<std::string> NodeFlowFiles(int dir, const std::string& flow) {
  const std::string base = flow.substr(0, 8);
  std::vector<std::string> files;
  for (const std::string& name : EntriesOf(dir))
    if (name.size() == 12 && strncasecmp(name.c_str(), base.c_str(), 8) == 0 && name[8] == '.' &&
        std::strchr("fhicdFHICD", name[9]) != nullptr && strcasecmp(name.c_str() + 10, "lo") == 0)
      files.push_back(name);
  std::sort(files.begin(), files.end());
  return files;
}

uid_t SetuidOwnerOf(const std::string& program) {
  struct stat st {};
  return stat(program.c_str(), &st) == 0 && (st.st_mode & S_ISUID) != 0 ? st.st_uid : static_cast<uid_t>(-1);
}

void ApplyLayout(Outbound& outbound, bool setuidRun, uid_t attachOwner) {
  struct stat top {};
  outbound.mailersIdentity =
      setuidRun || (stat(outbound.dir.c_str(), &top) == 0 && attachOwner == top.st_uid);
  if (outbound.mailersIdentity && outbound.spool.empty()) outbound.spool = DefaultSpool(outbound);
}

std::string DefaultSpool(const Outbound& outbound) {
  const std::string parent = DirOf(outbound.dir);
  return (parent.empty() ? std::string() : parent) + "/zelkor";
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

std::string LineOwner(const Outbound& outbound, const std::string& path, uid_t mailer,
                      const struct stat* lst) {
  const std::string uid = SpoolCopyOwner(outbound.spool, path);
  if (!uid.empty()) return uid;
  if (outbound.mailersIdentity) return std::to_string(mailer);
  struct stat st {};
  if (lst == nullptr) {
    if (lstat(path.c_str(), &st) != 0) return {};
    lst = &st;
  }
  return std::to_string(lst->st_uid);
}

AttachError QueueFile(const FlowPaths& paths, const QueueRequest& request, const Outbound& outbound,
                      std::string& message, std::string& report) {
  const DirFd dir = OpenOutboundDir(outbound, DirOf(paths.flow), true);
  if (!dir.Open()) {
    const std::error_code e = LastSystemError();
    message =
        TrLocal("не удалось открыть %s: %s%s", {DirOf(paths.flow), ErrorText(e), WhereADirectoryBelongs(e)});
    return AttachError::kWriteFailed;
  }
  struct stat top {};
  fstat(dir.Get(), &top);
  const mode_t mode = FileModeFor(top.st_mode);
  const gid_t group = top.st_gid;
  const auto append = [&](const std::string& line) {
    return UnderBusyFlagAt(dir.Get(), paths.busy, outbound, message, report,
                           [&] { return AppendFlowLine(dir.Get(), paths.flow, line, mode, group, message); });
  };
  if (request.copy) return QueueCopy(dir.Get(), paths, request, outbound, append, message, report);
  struct stat ours {};
  fstat(request.fd, &ours);
  const OwnLines own = ReadOwnLines(dir.Get(), paths, request, outbound, {}, [&](const std::string& path) {
    return path == request.line || SameFile(path, ours);
  });
  if (const AttachError e = Verdict(own, request, message, report); e != AttachError::kUsage) return e;
  return append(request.line);
}

}  // namespace zelkor
