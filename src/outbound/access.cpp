#include "outbound/access.h"

#include <grp.h>
#include <limits.h>
#include <linux/limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/catalogue.h"

namespace zelkor {
namespace {

std::string UserName(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* gr = getgrgid(gid);
  return gr != nullptr ? gr->gr_name : "gid " + std::to_string(gid);
}

bool InGroups(const Identity& who, gid_t gid) {
  return std::find(who.groups.begin(), who.groups.end(), gid) != who.groups.end();
}

// Whether the file st (at path) grants who every bit of wanted (4 read, 1 search), as the kernel
// decides: the owner's bits, else a named user's entry of its access control list, else the group
// entries that match (any of them granting wanted), else the others' bits. Entries of a list are
// limited by its mask, which the mode's group bits then hold.
bool Grants(const struct stat& st, const std::string& path, const Identity& who, unsigned wanted) {
  if (st.st_uid == who.uid) return (((st.st_mode >> 6) & 7) & wanted) == wanted;
  // The list as the kernel keeps it: a 4-byte version 2, then entries of tag (2 bytes), permission
  // (2 bytes) and id (4 bytes), little-endian, sorted by tag; as long as any extended attribute
  // may be (the bytes past it stay 0, a tag of none).
  std::vector<unsigned char> acl(XATTR_SIZE_MAX);
  const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  // The kernel reads the list only while the mode's group bits, which hold its mask, grant
  // something: under a mask of --- named users and groups get the others' bits, as without one.
  if (size >= 4 && (size - 4) % 8 == 0 && (st.st_mode & S_IRWXG) != 0) {
    const auto word = [&](ssize_t at, int bytes) {
      unsigned v = 0;
      for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | acl[at + i];
      return v;
    };
    unsigned mask = 7, others = 0;
    for (ssize_t at = 4; at < size; at += 8)
      if (word(at, 2) == 0x10) mask = word(at + 2, 2);
    bool matched = false;
    for (ssize_t at = 4; at < size; at += 8) {
      const unsigned tag = word(at, 2), perm = word(at + 2, 2), id = word(at + 4, 4);
      if (tag == 0x02 && id == who.uid) return ((perm & mask) & wanted) == wanted;
      if ((tag == 0x04 && InGroups(who, st.st_gid)) || (tag == 0x08 && InGroups(who, id))) {
        if (((perm & mask) & wanted) == wanted) return true;
        matched = true;
      }
      if (tag == 0x20) others = perm;
    }
    // The kernel keeps the entries sorted by tag, so a named user's entry came before the groups'.
    return !matched && (others & wanted) == wanted;
  }
  if (InGroups(who, st.st_gid)) return (((st.st_mode >> 3) & 7) & wanted) == wanted;
  return ((st.st_mode & 7) & wanted) == wanted;
}

// "(0700 root:root)": what decides who may use it.
std::string Describe(const struct stat& st) {
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict on "x" + std::string.
  std::string text = "(";
  text.append(ModeText(st.st_mode)).append(" ").append(UserName(st.st_uid));
  text.append(":").append(GroupName(st.st_gid)).append(")");
  return text;
}

// Why who cannot search every directory above the file at path (absolute), or empty.
std::string WhyNotOnTheWay(const std::string& path, const Identity& who) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return TrLocal("не может взглянуть на %s", {dir});
    if (!Grants(st, dir, who, 1)) return TrLocal("не может пройти %s %s", {dir, Describe(st)});
  }
  return {};
}

}  // namespace

Identity MailerOf(const std::string& dir, std::string& name) {
  std::string at = dir;
  struct stat st {};
  while (stat(at.c_str(), &st) != 0 && at.size() > 1) {
    const size_t slash = at.find_last_of('/');
    at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
  }
  Identity who;
  who.uid = st.st_uid;
  who.groups.push_back(st.st_gid);
  if (const passwd* pw = getpwuid(st.st_uid)) {
    // Asked again with room for as many as there are, when there were more.
    int count = 64;
    std::vector<gid_t> more;
    do more.resize(static_cast<size_t>(count));
    while (getgrouplist(pw->pw_name, st.st_gid, more.data(), &count) < 0);
    more.resize(static_cast<size_t>(count));
    for (gid_t g : more)
      if (g != st.st_gid) who.groups.push_back(g);
    if (std::find(who.groups.begin(), who.groups.end(), pw->pw_gid) == who.groups.end())
      who.groups.push_back(pw->pw_gid);
  }
  name = TrLocal("%s с группой %s, владелец и группа %s", {UserName(st.st_uid), GroupName(st.st_gid), at});
  return who;
}

std::string WhyCannotRead(const std::string& path, const Identity& who) {
  if (who.uid == 0) return {};
  if (std::string why = WhyNotOnTheWay(path, who); !why.empty()) return why;
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return TrLocal("не может пройти по ссылкам %s", {path});
  if (path != real)
    if (std::string why = WhyNotOnTheWay(real, who); !why.empty()) return why;
  struct stat st;
  if (stat(real, &st) != 0) return TrLocal("не может взглянуть на %s", {real});
  if (!Grants(st, real, who, 4)) return TrLocal("не может прочитать %s %s", {real, Describe(st)});
  return {};
}

bool MakeDirectories(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    if (mkdir(dir.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace zelkor
