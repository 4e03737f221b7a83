#include "outbound/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/catalogue.h"

namespace zelkor {

DirFd& DirFd::operator=(DirFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

DirFd::~DirFd() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// Opens name in at as a directory, never through a link; makes it by rule when missing and make.
int OneDirectory(int at, const std::string& name, bool make, const MakeRule& rule) {
  if (name.empty() || name == "." || name == "..") {
    errno = EXDEV;
    return -1;
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(at, name.c_str(), flags);
  if (fd >= 0 || errno != ENOENT || !make) return fd;
  if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  fd = openat(at, name.c_str(), flags);
  if (fd < 0) return -1;
  // Made here (or by a racing twin with the same rule): the rule's mode whatever the umask, with
  // a set-group-id bit inherited from the parent kept.
  struct stat st;
  if (fstat(fd, &st) != 0 || !SetMode(fd, (st.st_mode & S_ISGID) | (rule.mode & 0777), rule.group)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

DirFd OpenDirectoryAt(int at, const std::string& rel, bool make, const MakeRule& rule) {
  int fd = fcntl(at, F_DUPFD_CLOEXEC, 0);
  size_t from = 0;
  while (fd >= 0 && from < rel.size()) {
    size_t slash = rel.find('/', from);
    if (slash == std::string::npos) slash = rel.size();
    const int next = OneDirectory(fd, rel.substr(from, slash - from), make, rule);
    const int error = errno;
    close(fd);
    fd = next;
    errno = error;
    from = slash + 1;
  }
  return DirFd(fd);
}

DirFd OpenDirectoryBeneath(const std::string& top, const std::string& rel, bool make, const MakeRule& rule) {
  const DirFd base(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.Open()) return DirFd();
  return OpenDirectoryAt(base.Get(), rel, make, rule);
}

int OpenRegularAt(int dir, const std::string& name, int flags, mode_t mode) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    errno = EXDEV;
    return -1;
  }
  const int fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::vector<std::string> EntriesOf(int dir) {
  std::vector<std::string> names;
  const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
  if (d == nullptr) {
    if (copy >= 0) close(copy);
    return names;
  }
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(d);
  return names;
}

mode_t FileModeFor(mode_t dirMode) { return dirMode & 0666; }

bool SetMode(int fd, mode_t mode, gid_t group) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  // A group that is not the directory's (the caller's own, where attach.exe is not set-group-id)
  // gets no more than everyone: the others' bits.
  if (group != static_cast<gid_t>(-1) && st.st_gid != group)
    mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | ((mode & S_IRWXO) << 3);
  return fchmod(fd, mode) == 0;
}

std::string WhereADirectoryBelongs(const std::error_code& e) {
  if (e != std::errc::too_many_symbolic_link_levels && e != std::errc::not_a_directory) return {};
  return TrLocal(" (символьная ссылка или файл там, где должен быть каталог)");
}

}  // namespace zelkor
