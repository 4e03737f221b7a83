// The spool: whole copies of the files queued as copies, SPOOL/UID/ZONE.NET.NODE.POINT/NAME, one
// folder for each user who queued (UID: his user id, which says whose a copy is) and in it one
// for each node. The mailer deletes a copy once sent ('^' before its line); a folder goes with
// its last copy. The spool is bounded: a reserve is kept free on its file system, and each user's
// copies together may be only so large.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "outbound/beneath.h"
#include "outbound/outbound.h"

namespace zelkor {

// A user's folder in the spool, held by one send at a time (a lock on the folder itself, which
// only the mailer may open where attach.exe has the mailer's identity), so that two sends cannot
// both pass the limits.
class UserSpool {
 public:
  // Opens outbound.spool, and in it the folder of owner (made when missing with the spool's
  // modes, none for others), and takes its lock. Where attach.exe has the mailer's identity, the
  // spool must be a directory of the effective user that no one else may write, and a missing
  // folder is made 0700. kNoOutbound or kWriteFailed with message when it cannot.
  AttachError Open(const Outbound& outbound, uid_t owner, std::string& message);
  int Spool() const { return spool_.Get(); }
  int Folder() const { return folder_.Get(); }
  const std::string& Path() const { return path_; }  // SPOOL/UID
  // The node's folder, made when missing. Invalid with errno when it cannot be.
  DirFd Node(const std::string& node, bool make) const;
  // The apparent size of every copy in the folder: what binkd would send of this user's.
  uint64_t Bytes() const;
  // Removes the user's node folders that are empty (binkd removes what it sent, not its folder),
  // and with folderToo his own folder when that is empty then; the lock goes with it.
  void Tidy(bool folderToo) const;

 private:
  DirFd spool_, folder_;
  std::string name_, path_;
  mode_t mode_ = 0700;
  gid_t group_ = static_cast<gid_t>(-1);
};

// Whether the copy file would keep the spool within its bounds: the user's copies with this one
// at most outbound.limits.userBytes, and, when it takes room (needed: the blocks a copy takes),
// the file system's free space at least the reserve after it. kWriteFailed with a message that
// names the figures when not.
AttachError CheckSpoolRoom(const UserSpool& spool, const struct stat& file, uint64_t needed,
                           const Outbound& outbound, const std::string& line, std::string& message);

// A whole copy of the open file from, made unnamed in the directory dir with mode (its group
// bits only where its group is group; -1: any), to be linked in by LinkCopy; a process killed
// meanwhile leaves nothing. A reflink where the file system can (one version outright), else the
// data copied with holes kept as holes; a file seen to change while it was copied (its size, its
// change or modification time) is copied again, and refused after three tries. Room for it is
// asked with room before anything is written. The descriptor, or -1 with the reason in why (temp
// names a file to remove where the file system has no unnamed files).
int CopyInto(int dir, int from, mode_t mode, gid_t group, std::string& temp, std::string& why,
             const std::function<bool(uint64_t needed, std::string& why)>& room);

// Gives the copy out its name in dir (replacing a copy left there unqueued). False with errno.
bool LinkCopy(int dir, int out, const std::string& temp, const std::string& name);

// Whether the regular file name in dir (not followed through a link) holds the bytes of the
// open file fd.
bool SameContent(int dir, const std::string& name, int fd);

}  // namespace zelkor
