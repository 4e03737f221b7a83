// The Binkley-style outbound: where it is, the flow file of a node, and adding a file to it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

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

// Runs work while holding the busy flag busy: waits up to outbound.busyWait for another holder
// to let go, and removes a flag older than outbound.staleBusyAge first (saying so in report).
// Signals that would end the process are held back while the flag stands, so every way out
// removes it first.
AttachError UnderBusyFlag(const std::string& busy, const Outbound& outbound, std::string& message,
                          std::string& report, const std::function<AttachError()>& work);

// Queues the file at path (absolute, as the operator named it: the mailer sends it under its base
// name) for the node under the node's busy flag, making directories as needed; what it makes gets
// CreationMode (src/fido/access.h), with group write where the outbound has it.
// - The mailer (the outbound's owner and group) must be able to read what is queued; with
//   outbound.spool, a whole copy in the node's spool directory, readable by the outbound's group,
//   is queued as "^copy" (the mailer deletes it once sent), else path itself.
// - A file already queued for the node (any flavour, its path or the same file) is not added
//   again: kNone, and report says "already queued". Another file of the same base name queued
//   for the node is refused (kBadPath): it would arrive in its place.
// The line lands in the flow file whole or not at all, and only in a regular file.
AttachError QueueFile(const FlowPaths& paths, const std::string& path, const Outbound& outbound,
                      std::string& message, std::string& report);

// The lines queued in a flow file as binkd reads them: trailing white space cut, empty lines and
// lines already sent ('~') left out, the '^' and '#' before a path taken off.
std::vector<std::string> QueuedPaths(const std::string& flowText);

}  // namespace zelkor
