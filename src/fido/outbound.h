// The Binkley-style outbound: where it is, the flow file of a node, and adding a file to it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fido/fido_address.h"

namespace zelkor {

enum class Flavour { kNormal, kImmediate, kHold };

// How long a busy flag nobody touches stays valid when binkd's kill-old-bsy does not say.
inline constexpr std::chrono::seconds kStaleBusyAge{3600};

struct Outbound {
  std::string dir;  // the address's domain's outbound, without a trailing '/'
  int defaultZone = 0;
  std::chrono::milliseconds busyWait{10000};  // how long a busy node is waited for (BUSY_WAIT, seconds)
  std::chrono::seconds staleBusyAge = kStaleBusyAge;  // an older busy flag is left by a dead process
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
// OUTBOUND and ZONE, and then any domain goes there. Else binkd's configuration (the file BINKD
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

// Appends one line naming path to the flow file under the node's busy flag, creating
// directories as needed. All of the line lands or nothing does; the flow file must be a regular
// file (not a link, FIFO or device).
AttachError AppendToFlow(const FlowPaths& paths, const std::string& path, const Outbound& outbound,
                         std::string& message, std::string& report);

}  // namespace zelkor
