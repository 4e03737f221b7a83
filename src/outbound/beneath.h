// Opening what lies under a shared directory (the outbound, the spool) relative to a directory
// descriptor, one name at a time and never through a symbolic link: whoever else may write
// there cannot send a write or a read elsewhere by planting a link.
#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

namespace zelkor {

// An open directory descriptor, closed when it goes.
class DirFd {
 public:
  DirFd() = default;
  explicit DirFd(int fd) : fd_(fd) {}
  DirFd(DirFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirFd& operator=(DirFd&& o) noexcept;
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd();
  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// How directories made under a shared directory are made: mode (permission bits, set whatever
// the umask), and the group's bits only when the new directory's group is group (a directory
// whose group is someone else's, the caller's own, gives that group the others' bits).
struct MakeRule {
  mode_t mode = 0755;
  gid_t group = static_cast<gid_t>(-1);  // -1: any group keeps the group bits
};

// Opens the directory at the absolute path top (links in it followed: it comes from the
// system's settings), then each name of rel (relative, '/'-separated) below it without following
// a link; with make, a missing directory is made by rule. Errno is kept on failure (ELOOP or
// ENOTDIR for a link or a file where a directory should be; EXDEV for a ".." or empty name).
DirFd OpenDirectoryBeneath(const std::string& top, const std::string& rel, bool make, const MakeRule& rule);

// The same from an open directory.
DirFd OpenDirectoryAt(int at, const std::string& rel, bool make, const MakeRule& rule);

// Opens name in the directory dir without following a link and without blocking; flags as for
// open. A file that is not regular is refused (-1, errno EINVAL, closed again).
int OpenRegularAt(int dir, const std::string& name, int flags, mode_t mode = 0);

// The names in the open directory dir, "." and ".." left out (the descriptor's offset is not
// moved: a copy of it is read).
std::vector<std::string> EntriesOf(int dir);

// The permission bits a file made in a directory of mode dirMode gets: read and write as the
// directory grants them (a file: no search bits). Independent of the umask.
mode_t FileModeFor(mode_t dirMode);

// Sets the permission bits of the open file fd to mode; where its group is not group (-1: any),
// the group gets the others' bits, no more.
bool SetMode(int fd, mode_t mode, gid_t group);

// What a failure to open a directory on the way down says of the way (" (a symbolic link or a
// file where a directory belongs)", TrLocal) when e is the refusal of a link or a file there;
// else empty.
std::string WhereADirectoryBelongs(const std::error_code& e);

}  // namespace zelkor
