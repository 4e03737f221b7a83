// The access judgement against the kernel itself: a tree of directories and a file with random
// owners, groups, modes and access control lists (named users and groups, a mask), and a random
// caller (a user of the tree's or another, some of its groups); WhyCannotRead must say "can read"
// exactly when the kernel lets that caller open the file, asked in a child that has taken the
// caller's ids. Only root can make such trees and take such ids: run by anyone else, the target
// says so once and checks nothing.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "outbound/access.h"

namespace {

// The ids trees are made of: no user or group of the machine's needs to exist for the kernel.
constexpr uid_t kUsers[] = {61201, 61202, 61203, 61204};
constexpr gid_t kGroups[] = {61211, 61212, 61213, 61214};

struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  unsigned Next() { return at < size ? data[at++] : 0; }
};

// An access control list as the kernel keeps it in system.posix_acl_access (version 2, entries of
// tag, permission and id, little-endian, sorted by tag and id): the owner's, named users', the
// group's, named groups', the mask and the others' entries.
std::string AclBytes(unsigned owner, unsigned group, unsigned other, unsigned mask,
                     const std::vector<std::pair<uid_t, unsigned>>& users,
                     const std::vector<std::pair<gid_t, unsigned>>& groups) {
  std::string out;
  const auto put = [&out](unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const auto entry = [&put](unsigned tag, unsigned perm, unsigned id) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  };
  put(2, 4);
  entry(0x01, owner, 0xFFFFFFFF);
  for (const auto& [uid, perm] : users) entry(0x02, perm, uid);
  entry(0x04, group, 0xFFFFFFFF);
  for (const auto& [gid, perm] : groups) entry(0x08, perm, gid);
  entry(0x10, mask, 0xFFFFFFFF);
  entry(0x20, other, 0xFFFFFFFF);
  return out;
}

// Gives path a random owner, group, mode and (one time in two) a list.
void Shape(const std::string& path, Bytes& in) {
  const uid_t uid = kUsers[in.Next() % 4];
  const gid_t gid = kGroups[in.Next() % 4];
  FUZZ_CHECK(lchown(path.c_str(), uid, gid) == 0);
  const unsigned owner = in.Next() & 7, group = in.Next() & 7, other = in.Next() & 7;
  FUZZ_CHECK(chmod(path.c_str(), owner << 6 | group << 3 | other) == 0);
  if ((in.Next() & 1) == 0) return;
  std::vector<std::pair<uid_t, unsigned>> users;
  std::vector<std::pair<gid_t, unsigned>> groups;
  const unsigned named = in.Next();
  for (int i = 0; i < 4; ++i) {
    if ((named >> i) & 1) users.emplace_back(kUsers[i], in.Next() & 7);
    if ((named >> (i + 4)) & 1) groups.emplace_back(kGroups[i], in.Next() & 7);
  }
  const std::string acl = AclBytes(owner, group, other, in.Next() & 7, users, groups);
  FUZZ_CHECK(setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0);
}

// Whether the kernel lets who open path for reading: asked in a child with who's ids.
bool KernelReads(const std::string& path, const zelkor::Identity& who) {
  const pid_t pid = fork();
  FUZZ_CHECK(pid >= 0);
  if (pid == 0) {
    if (setgroups(who.groups.size(), who.groups.data()) != 0 ||
        setresgid(who.groups[0], who.groups[0], who.groups[0]) != 0 ||
        setresuid(who.uid, who.uid, who.uid) != 0)
      _exit(2);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  pid_t waited;
  do waited = waitpid(pid, &status, 0);  // libFuzzer's timer interrupts the wait each second
  while (waited < 0 && errno == EINTR);
  FUZZ_CHECK(waited == pid && WIFEXITED(status) && WEXITSTATUS(status) != 2);
  return WEXITSTATUS(status) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (geteuid() != 0) {
    static const bool said = (std::fprintf(stderr,
                                           "access_fuzz: needs root (to make trees of other users' files "
                                           "and take their ids); nothing checked\n"),
                              true);
    (void)said;
    return 0;
  }
  static const std::string root = [] {
    const std::string dir = zelkor::fuzz::ScratchDir() + "tree";
    chmod(zelkor::fuzz::ScratchDir().c_str(), 0755);  // every caller may pass on to the tree
    return dir;
  }();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  FUZZ_CHECK(mkdir(root.c_str(), 0755) == 0);
  Bytes in{data, size};
  // Up to three directories below the tree's top, then the file.
  std::string path = root;
  const unsigned depth = 1 + in.Next() % 3;
  for (unsigned i = 0; i < depth; ++i) {
    path += "/d";
    FUZZ_CHECK(mkdir(path.c_str(), 0700) == 0);
  }
  const std::string file = path + "/f";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  FUZZ_CHECK(fd >= 0);
  close(fd);
  // Shaped from the file up: a directory's list or mode may keep root's own ids out, never root.
  Shape(file, in);
  for (std::string dir = path; dir != root; dir = dir.substr(0, dir.rfind('/'))) Shape(dir, in);

  zelkor::Identity who;
  const unsigned pick = in.Next();
  who.uid = pick % 5 < 4 ? kUsers[pick % 5] : 61299;  // one of the tree's users, or another
  const unsigned groups = in.Next();
  who.groups.push_back(kGroups[groups % 4]);
  for (int i = 0; i < 4; ++i)
    if ((groups >> (i + 2)) & 1 && kGroups[i] != who.groups[0]) who.groups.push_back(kGroups[i]);

  const std::string why = zelkor::WhyCannotRead(file, who);
  if (why.empty() != KernelReads(file, who)) {  // what the two disagree on, for the one who mends it
    std::string groupList;
    for (const gid_t g : who.groups) groupList += " " + std::to_string(g);
    std::fprintf(stderr, "uid %u, groups%s: judged \"%s\", the kernel %s\n", static_cast<unsigned>(who.uid),
                 groupList.c_str(), why.empty() ? "can read" : why.c_str(),
                 why.empty() ? "refuses" : "reads");
    std::fflush(stderr);
    const int shown = std::system(("getfacl -Rpn " + root + " >&2").c_str());
    (void)shown;
    zelkor::fuzz::Fail("WhyCannotRead agrees with the kernel");
  }
  return 0;
}
