// The Binkley-style outbound: where it is, the flow file of a node, and adding a file to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/beneath.h"
#include "fido/fido_address.h"

namespace zelkor {

enum class Flavour { kNormal, kImmediate, kHold };

struct Outbound {
  std::string dir;  // the address's domain's outbound, without a trailing '/'
  int defaultZone = 0;
  std::chrono::milliseconds busyWait{10000};  // how long a busy node is waited for (BUSY_WAIT, seconds)
  // A busy flag untouched for longer was left by a dead process; 0: none is judged so, as binkd
  // judges none without kill-old-bsy (another tool's lock must not be broken).
  std::chrono::seconds staleBusyAge{0};
  std::string staleBusyRule;  // the setting that gave staleBusyAge ("kill-old-bsy in FILE")
  std::string spool;          // SPOOL: files are copied here and the copies queued; empty: none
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

// Runs work while holding the busy flag busy: waits up to outbound.busyWait for another holder
// to let go, and removes a flag older than outbound.staleBusyAge first (saying so in report).
// Signals that would end the process are held back while the flag stands, so every way out
// removes it first. The flag's directory is opened from the outbound without following a link
// (a missing one is made with the outbound's modes).
AttachError UnderBusyFlag(const std::string& busy, const Outbound& outbound, std::string& message,
                          std::string& report, const std::function<AttachError()>& work);
// The same with the flag's directory open already as dir.
AttachError UnderBusyFlagAt(int dir, const std::string& busy, const Outbound& outbound, std::string& message,
                            std::string& report, const std::function<AttachError()>& work);

// What to queue and how.
struct QueueRequest {
  std::string line;   // the path as the operator named it, absolute: the mailer sends it under its base name
  int fd = -1;        // the file, opened with the caller's own rights
  bool copy = false;  // queue a snapshot from the spool, not the path itself
  std::string whyCopy;       // why a copy is needed (for the refusal when there is no spool)
  uid_t owner = 0;           // who queues it: copies go to SPOOL/OWNER/ZONE.NET.NODE.POINT/
  bool strictSpool = false;  // with the mailer's identity: the spool must be the mailer's alone
};

// Queues the file for the node under the node's busy flag, making directories as needed with the
// modes of the directory they are made in (the outbound, the spool), whatever the umask, and
// group bits only where the new entry's group is that directory's group. Everything under the
// outbound and the spool is opened from a directory descriptor without following a link.
// - In place (no copy): the mailer (the outbound's owner and group) must be able to read the path,
//   judged as the kernel judges it (access control lists included).
// - A copy: a snapshot of request.fd, made unnamed in SPOOL/OWNER/ZONE.NET.NODE.POINT/ and linked
//   in as the file's base name only once whole, then queued as "^copy" (the mailer deletes it
//   once sent).
// - A file already queued for the node (any flavour, its path or the same file; a copy of the same
//   bytes) is not added again: kNone, and report says "already queued"; asked before anything is
//   copied. Another file of the same base name queued for the node is refused (kBadPath): it would
//   arrive in its place.
// The line lands in the flow file whole or not at all, and only in a regular file.
AttachError QueueFile(const FlowPaths& paths, const QueueRequest& request, const Outbound& outbound,
                      std::string& message, std::string& report);

// A flow-file line as binkd reads it (one reader for every caller): up to its first NUL, its
// trailing white space (blanks, tabs, CR, LF, VT, FF) cut.
std::string FlowLineAsRead(std::string_view raw);

// The lines queued in a flow file as binkd reads them: FlowLineAsRead, empty lines and lines
// already sent ('~') left out, the '^' and '#' before a path taken off.
std::vector<std::string> QueuedPaths(const std::string& flowText);

// The user id (in digits) whose spool copy path is (SPOOL/UID/NODE/NAME), or empty when path is
// no copy in spool (also when it climbs out of it through "." or "..").
std::string SpoolCopyOwner(const std::string& spool, const std::string& path);

}  // namespace zelkor
