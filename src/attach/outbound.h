// The Binkley-style outbound: where it is, the flow file of a node, and adding a file to it.
#pragma once

#include <chrono>
#include <string>

#include "attach/fido_address.h"

namespace zelkor {

enum class Flavour { kNormal, kImmediate, kHold };

struct Outbound {
  std::string dir;  // the default zone's outbound, without a trailing '/'
  int defaultZone = 0;
  std::chrono::milliseconds busyWait{10000};  // how long a busy node is waited for (BUSY_WAIT, seconds)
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

// Finds the outbound: OUTBOUND and ZONE in attach.ini (in homeDir), else binkd's configuration
// (the file BINKD in attach.ini names, else /etc/binkd/binkd.cfg): its first domain line, or the
// one whose name (or alias) is domain. Returns false with a message when none is known.
bool FindOutbound(const std::string& homeDir, const std::string& domain, Outbound& out, std::string& message,
                  const std::string& defaultBinkdConfig = "/etc/binkd/binkd.cfg");

// The flow file of a node with a flavour, and the node's busy flag.
struct FlowPaths {
  std::string flow;
  std::string busy;
};
FlowPaths FlowFileOf(const Outbound& outbound, const FidoAddress& address, Flavour flavour);

// Appends one line naming path to the flow file, creating directories as needed, while holding
// the node's busy flag (waiting up to wait for another holder to let go).
AttachError AppendToFlow(const FlowPaths& paths, const std::string& path, std::chrono::milliseconds wait,
                         std::string& message);

}  // namespace zelkor
