#include "outbound/spool.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/catalogue.h"
#include "outbound/access.h"
#include "platform/errors.h"
#include "platform/write_all.h"

namespace zelkor {
namespace {

// A size in the unit that reads best: "1.5 GiB", "300 MiB", "12 KiB", "512 bytes".
std::string Size(uint64_t bytes) {
  const char* const units[] = {TrId("КиБ"), TrId("МиБ"), TrId("ГиБ"), TrId("ТиБ")};
  if (bytes < 1024) return TrLocal("%s байт", {std::to_string(bytes)});
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) value /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f " : "%.0f ", value);
  return text + TrLocal(units[unit]);
}

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Copies [from, to) of in to the same place in out; a read that ends early (a file whose size says
// more than it holds, as sysfs gives) ends the copy there. The offset reached, or -1 with errno.
off_t CopyRange(int in, int out, off_t from, off_t to, bool& kernel) {
  while (from < to) {
    ssize_t n = -1;
    if (kernel) {
      off_t src = from, dst = from;
      n = copy_file_range(in, &src, out, &dst, static_cast<size_t>(to - from), 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel = false;
        continue;
      }
    } else {
      char buf[65536];
      n = pread(in, buf, static_cast<size_t>(std::min<off_t>(to - from, sizeof buf)), from);
      if (n > 0 && pwrite(out, buf, static_cast<size_t>(n), from) != n) n = -1;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return from;
    from += n;
  }
  return from;
}

// The data of in copied into out, holes kept as holes. Past the size it gives, a file may hold
// more (procfs gives 0): that is read to its end too. The bytes copied, or -1 with errno.
off_t CopyData(int in, int out, off_t size) {
  bool kernel = true;
  off_t at = 0;
  while (at < size) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                // no such question here: all of it is data
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    const off_t reached = CopyRange(in, out, data, hole, kernel);
    if (reached < 0) return -1;
    if (reached < hole) return reached;  // it holds less than it says
    at = hole;
  }
  if (ftruncate(out, size) != 0) return -1;  // a hole at its end
  // Whatever lies past the size (a file that gives none, as procfs does) is read as it comes.
  kernel = false;
  for (off_t end = size;;) {
    const off_t reached = CopyRange(in, out, end, end + 65536, kernel);
    if (reached < 0) return -1;
    if (reached == end) return end;
    end = reached;
  }
}

}  // namespace

uint64_t SpoolLimits::KeepFree(uint64_t total) const {
  const uint64_t share = total / 100 * keepFreePercent;
  if (keepFreePercent == 0) return keepFreeBytes;
  return keepFreeBytes == 0 ? share : std::min(share, keepFreeBytes);
}

AttachError UserSpool::Open(const Outbound& outbound, uid_t owner, std::string& message) {
  name_ = std::to_string(owner);
  path_ = outbound.spool + "/" + name_;
  struct stat sp {};
  // Without the mailer's identity a missing spool is made, as the outbound's directories are.
  if (!outbound.mailersIdentity && stat(outbound.spool.c_str(), &sp) != 0 && errno == ENOENT) {
    struct stat top {};
    const mode_t was = umask(stat(outbound.dir.c_str(), &top) == 0 ? ~top.st_mode & 0777 : 022);
    MakeDirectories(outbound.spool);
    umask(was);
  }
  if (outbound.mailersIdentity && stat(outbound.spool.c_str(), &sp) == 0 &&
      (!S_ISDIR(sp.st_mode) || sp.st_uid != geteuid() || (sp.st_mode & 022) != 0)) {
    message = TrLocal(
        "спул %s должен быть каталогом uid %s, в который пишет только он (а он %s, uid %s): ничего не "
        "поставлено",
        {outbound.spool, std::to_string(geteuid()), ModeText(sp.st_mode), std::to_string(sp.st_uid)});
    return AttachError::kNoOutbound;
  }
  spool_ = DirFd(open(outbound.spool.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!spool_.Open() || fstat(spool_.Get(), &sp) != 0) {
    const std::error_code e = LastSystemError();
    message = TrLocal("спул %s не годится: %s", {outbound.spool, ErrorText(e)});
    if (outbound.mailersIdentity && e == std::errc::no_such_file_or_directory)
      message += TrLocal(
          " (от root запустите dpkg-reconfigure zelkor, чтобы его создать, или сделайте его каталогом "
          "одного мейлера: install -d -m 0700 -o USER -g GROUP %s)",
          {outbound.spool});
    return AttachError::kNoOutbound;
  }
  // Without the mailer's identity, the mailer's group must delete what the caller puts there.
  mode_ = outbound.mailersIdentity ? 0700 : (sp.st_mode & 0777) | S_IRWXG;
  group_ = outbound.mailersIdentity ? static_cast<gid_t>(-1) : sp.st_gid;
  // Locked, then looked at again: a folder removed by another send meanwhile is made anew.
  for (int tries = 0; tries < 8; ++tries) {
    folder_ = OpenDirectoryAt(spool_.Get(), name_, true, MakeRule{mode_, group_});
    if (!folder_.Open()) break;
    struct stat held {
    }, named{};
    if (flock(folder_.Get(), LOCK_EX) == 0 && fstat(folder_.Get(), &held) == 0 &&
        fstatat(spool_.Get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return AttachError::kNone;
  }
  const std::error_code e = LastSystemError();
  message = TrLocal("не удалось создать %s: %s%s (ничего не поставлено)",
                    {path_, ErrorText(e), WhereADirectoryBelongs(e)});
  return AttachError::kWriteFailed;
}

DirFd UserSpool::Node(const std::string& node, bool make) const {
  return OpenDirectoryAt(folder_.Get(), node, make, MakeRule{mode_, group_});
}

uint64_t UserSpool::Bytes() const {
  uint64_t total = 0;
  for (const std::string& node : EntriesOf(folder_.Get())) {
    const DirFd dir = OpenDirectoryAt(folder_.Get(), node, false, MakeRule{});
    if (!dir.Open()) continue;
    for (const std::string& name : EntriesOf(dir.Get())) {
      struct stat st {};
      if (fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        total += static_cast<uint64_t>(st.st_size);
    }
  }
  return total;
}

void UserSpool::Tidy(bool folderToo) const {
  // rmdir removes only what is empty. Another send of the same user waits for the lock, and makes
  // the folder anew once it has it (Open).
  for (const std::string& name : EntriesOf(folder_.Get()))
    unlinkat(folder_.Get(), name.c_str(), AT_REMOVEDIR);
  if (folderToo && EntriesOf(folder_.Get()).empty()) unlinkat(spool_.Get(), name_.c_str(), AT_REMOVEDIR);
}

AttachError CheckSpoolRoom(const UserSpool& spool, const struct stat& file, uint64_t needed,
                           const Outbound& outbound, const std::string& line, std::string& message) {
  const SpoolLimits& limits = outbound.limits;
  const uint64_t size = static_cast<uint64_t>(file.st_size);
  const uint64_t held = spool.Bytes();
  if (limits.userBytes > 0 && held + size > limits.userBytes) {
    message = TrLocal(
        "не удалось скопировать %s (%s) в спул: ваших копий там уже %s, а у каждого пользователя может "
        "ждать %s (SPOOL_USER_LIMIT в attach.ini); ничего не поставлено",
        {line, Size(size), Size(held), Size(limits.userBytes)});
    return AttachError::kWriteFailed;
  }
  struct statvfs fs {};
  if (needed == 0 || fstatvfs(spool.Spool(), &fs) != 0) return AttachError::kNone;
  const uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * block;
  const uint64_t reserve = limits.KeepFree(static_cast<uint64_t>(fs.f_blocks) * block);
  if (free < needed || free - needed < reserve) {
    message = TrLocal(
        "не удалось скопировать %s (%s) в спул %s: на его файловой системе свободно %s, а %s держатся "
        "свободными для отправок всех (SPOOL_KEEP_FREE в attach.ini); ничего не поставлено",
        {line, Size(needed), outbound.spool, Size(free), Size(reserve)});
    return AttachError::kWriteFailed;
  }
  return AttachError::kNone;
}

namespace {

// Why the file size limit would cut a copy of st, or empty.
std::string WhyPastFileSizeLimit(const struct stat& st) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      static_cast<rlim_t>(st.st_size) <= limit.rlim_cur)
    return {};
  return TrLocal("%s (ограничение размера файла - %s байт, а в файле %s)",
                 {ErrorText(std::make_error_code(std::errc::file_too_large)), std::to_string(limit.rlim_cur),
                  std::to_string(st.st_size)});
}

// A new file in dir that no one else can open: unnamed where the file system has such files,
// else named temp (one left by a dead process of the same id removed first). -1 with errno.
int OpenCopyFile(int dir, std::string& temp) {
  temp.clear();
  const int out = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (out >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return out;
  temp = ".attach-copy." + std::to_string(getpid());
  unlinkat(dir, temp.c_str(), 0);
  return openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

int CopyInto(int dir, int from, mode_t mode, gid_t group, std::string& temp, std::string& why,
             const std::function<bool(uint64_t needed, std::string& why)>& room) {
  struct stat before {};
  if (fstat(from, &before) != 0) {
    why = ErrorText(LastSystemError());
    return -1;
  }
  // A copy that the file size limit would cut is refused before anything is written.
  if (why = WhyPastFileSizeLimit(before); !why.empty()) return -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int out = OpenCopyFile(dir, temp);
    if (out < 0) {
      why = ErrorText(LastSystemError());
      return -1;
    }
    const auto drop = [&] {
      close(out);
      if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
    };
    const auto fail = [&](std::string reason) {
      drop();
      temp.clear();
      why = std::move(reason);
      return -1;
    };
    // A reflink shares the blocks (and is one version of the file outright); a copy takes the
    // blocks the file has, holes left out.
    const bool reflinked = ioctl(out, FICLONE, from) == 0;
    if (!reflinked) {
      std::string full;
      if (!room(static_cast<uint64_t>(before.st_blocks) * 512, full)) return fail(full);
      if (CopyData(from, out, before.st_size) < 0) return fail(ErrorText(LastSystemError()));
    }
    struct stat after {};
    if (fstat(from, &after) != 0) return fail(ErrorText(LastSystemError()));
    if (!reflinked && !SameVersion(before, after)) {
      drop();
      before = after;
      continue;
    }
    if (!SetMode(out, mode, group) || fsync(out) != 0) return fail(ErrorText(LastSystemError()));
    return out;
  }
  why = TrLocal(
      "он менялся, пока копировался, три раза подряд (в него тем временем пишут); попробуйте снова, когда он "
      "будет готов");
  temp.clear();
  return -1;
}

bool LinkCopy(int dir, int out, const std::string& temp, const std::string& name) {
  if (!temp.empty()) return renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  const std::string self = "/proc/self/fd/" + std::to_string(out);
  if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST || unlinkat(dir, name.c_str(), 0) != 0) return false;
  return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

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

}  // namespace zelkor
