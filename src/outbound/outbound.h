// The Binkley-style outbound: where it is, the flow file of a node, and adding a file to it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/fido_address.h"
#include "outbound/beneath.h"

namespace zelkor {

enum class Flavour { kNormal, kImmediate, kHold };

// How much the spool may hold.
struct SpoolLimits {
  // Kept free on the spool's file system for everyone's sends (SPOOL_KEEP_FREE): the lesser of
  // keepFreeBytes and keepFreePercent of its size where both are set (0: not set).
  uint64_t keepFreeBytes = uint64_t{256} << 20;
  unsigned keepFreePercent = 5;
  uint64_t userBytes = uint64_t{1} << 30;  // one user's copies together (SPOOL_USER_LIMIT); 0: no limit
  // The reserve on a file system of total bytes.
  uint64_t KeepFree(uint64_t total) const;
};

struct Outbound {
  std::string dir;  // the address's domain's outbound, without a trailing '/'
  int defaultZone = 0;
  std::chrono::milliseconds busyWait{10000};  // how long a busy node is waited for (BUSY_WAIT, seconds)
  // A busy flag untouched for longer was left by a dead process; 0: none is judged so, as binkd
  // judges none without kill-old-bsy (another tool's lock must not be broken).
  std::chrono::seconds staleBusyAge{0};
  std::string staleBusyRule;  // the setting that gave staleBusyAge ("kill-old-bsy in FILE")
  // An attach.exe flag held longer than this is taken over (FLAG_LIMIT): a flow file's change
  // takes far less, so its holder is frozen.
  std::chrono::seconds flagLimit{60};
  std::string spool;  // SPOOL: files are copied here and the copies queued; empty: none
  SpoolLimits limits;
  // attach.exe runs with the mailer's identity (set-user-id): the spool must be the mailer's
  // alone, its copies for the mailer only, and others' lines are theirs to know.
  bool mailersIdentity = false;
};

// What went wrong, each with the exit code attach.exe reports it by.
enum class AttachError {
  kNone = 0,
  kUsage = 1,
  kBadAddress = 2,
  kBadPath = 3,
  kNoOutbound = 4,
  kBusy = 5,
  kWriteFailed = 6,
};

// Finds the outbound of the address text and parses it. attachIni (the attach.ini in effect) may give
// OUTBOUND and ZONE, and then any domain goes there; an attach.ini that is there but cannot be
// used is kNoOutbound, never a fall-back to binkd's outbound. Else binkd's configuration (the file BINKD
// in attach.ini names, else defaultBinkdConfig) decides as binkd does: the domain written after
// '@' (letter case aside, aliases followed; one binkd does not know is kBadAddress), else the
// domain of the address's zone. Sentences for standard error that do not stop the attach (an
// include not followed) go to warnings.
AttachError ResolveAddress(const std::string& attachIni, const std::string& addressText, Outbound& out,
                           FidoAddress& address, std::string& message, std::vector<std::string>& warnings,
                           const std::string& defaultBinkdConfig = "/etc/binkd/binkd.cfg");

// The flow file of a node with a flavour, and the node's busy flag.
struct FlowPaths {
  std::string flow;
  std::string busy;
  std::string node;  // the node's directory name in a spool: "zone.net.node.point"
};
// Where the node's flow file of that flavour and its busy flag lie in the outbound (other zones in
// outb.zzz, points in .pnt); nothing is created.
FlowPaths FlowFileOf(const Outbound& outbound, const FidoAddress& address, Flavour flavour);

// The directory dir (the outbound, one of its zones' outb.zzz beside it, a point's .pnt in it),
// opened from the outbound without following a link below it; with make, what is missing is made
// with the outbound's modes. A directory outside the outbound (a test's own) is opened as named.
DirFd OpenOutboundDir(const Outbound& outbound, const std::string& dir, bool make);

// What to queue and how, as PlanQueue decided it.
struct QueueRequest {
  std::string line;   // the path as the operator named it, absolute: the mailer sends it under its base name
  int fd = -1;        // the file, opened with the caller's own rights
  bool copy = false;  // queue a whole copy from the spool, not the path itself
  uid_t owner = 0;    // who queues it: copies go to SPOOL/OWNER/ZONE.NET.NODE.POINT/
  uid_t mailer = 0;   // the mailer's user: whose an in-place line is where attach.exe has its identity
};

// Queues the file for the node, making directories as needed with the modes of the directory they
// are made in (the outbound, the spool), whatever the umask, the group's bits only where the new
// entry's group is that directory's group (else the others' bits). Everything under the outbound and the
// spool is opened from a directory descriptor without following a link.
// - In place: the line is the path itself.
// - A copy: under the owner's folder lock (UserSpool), within the spool's bounds, a whole copy of
//   request.fd made unnamed in SPOOL/OWNER/ZONE.NET.NODE.POINT/ and linked in as the file's base
//   name, then queued as "^copy" (the mailer deletes it once sent).
// Only the owner's own lines count (LineOwner): one of them for the same file (in place: its path
// or the same file; a copy: the same name and bytes) means it is queued already (kNone, report
// says "already queued"), asked before anything is copied; one for another file of the same base
// name is refused (kBadPath): it would arrive in its place. Another user's lines never stop his.
// The node's busy flag is held only for the flow file's change; the line lands in the flow file
// whole or not at all, and only in a regular file.
AttachError QueueFile(const FlowPaths& paths, const QueueRequest& request, const Outbound& outbound,
                      std::string& message, std::string& report);

// The spool where none is set and attach.exe has the mailer's identity: "zelkor" beside the
// outbound (/var/spool/ftn/zelkor for binkd's /var/spool/ftn/outb), as the package makes it.
std::string DefaultSpool(const Outbound& outbound);

// Sets how the layout queues into outbound: with the mailer's identity where attach.exe runs
// set-user-id (setuidRun), or is installed set-user-id to the outbound's owner (attachOwner: the
// owner of a set-user-id attach.exe, -1 for none); then the spool is DefaultSpool unless set.
void ApplyLayout(Outbound& outbound, bool setuidRun, uid_t attachOwner);

// The owner of program when it is set-user-id, else -1.
uid_t SetuidOwnerOf(const std::string& program);

// The user id (in digits) whose spool copy path is (SPOOL/UID/NODE/NAME), or empty when path is
// no copy in spool (also when it climbs out of it through "." or "..").
std::string SpoolCopyOwner(const std::string& spool, const std::string& path);

// Whose the queued path is, in user id digits, or empty when nothing tells. With the mailer's
// identity by the spool path alone: a copy is its folder's user's, any other line the mailer's.
// Otherwise a copy's folder, else the owner of the path itself, a link not followed (lst: its
// lstat where the caller has it already).
std::string LineOwner(const Outbound& outbound, const std::string& path, uid_t mailer,
                      const struct stat* lst = nullptr);

// The names of every flow file in the open directory dir of the node whose flow file is named
// flow, any flavour and letter case.
std::vector<std::string> NodeFlowFiles(int dir, const std::string& flow);

}  // namespace zelkor
