// A node's busy flag (.bsy), as binkd keeps it: whoever made the file with O_EXCL holds the node;
// binkd writes its process id into it. attach.exe's own flags say more ("PID attach.exe START
// BOOT": its start time and the boot it ran in), so that a flag whose process is gone, or that has
// stood for longer than a flow file's change can take, is taken over rather than waited out: no
// flag outlives its holder, nor stays held for long.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>

#include "outbound/outbound.h"

namespace zelkor {

// Who made a flag, from what it holds.
struct FlagHolder {
  enum Kind {
    kUnknown,  // neither form: another tool's, or empty; only its age can free it
    kProgram,  // a process id alone, as binkd writes it
    kAttach,   // attach.exe's own form
  } kind = kUnknown;
  pid_t pid = 0;
  unsigned long long start = 0;  // the process's start time in clock ticks after boot
  std::string boot;              // the boot id the flag was made in
};

// Reads a flag's text.
FlagHolder ParseFlag(std::string_view text);

// The text of the running process's own flag.
std::string OwnFlagText();

// Whether the holder's process still runs on this host: the process id is there, and for
// attach.exe's form, with the same start time in the same boot.
bool HolderAlive(const FlagHolder& holder);

// Why a flag made at mtime with holder may be taken over now, or empty when it must be waited
// for: attach.exe's or a program's whose process is gone; attach.exe's older than
// outbound.flagLimit; any older than outbound.staleBusyAge (kill-old-bsy), when one is set.
std::string WhyTakeOver(const FlagHolder& holder, time_t mtime, time_t now, const Outbound& outbound);

// From here to the process's end the signals a terminal sends (INT, QUIT, TSTP, TTIN, TTOU, HUP)
// are ignored: what was started is finished, and reported as it went.
void IgnoreTerminalSignals();

// Runs work while holding the busy flag busy: waits up to outbound.busyWait for another holder
// to let go, and takes over a flag WhyTakeOver frees (saying so in report). The flag is made whole
// (its text written, then linked in), so no reader meets an empty one. Once it is taken, the
// signals a terminal sends are ignored to the process's end (what it changed is reported as
// changed), and while it stands those that would end the process are held back, so every way out
// removes it first; it is removed only while it is still this process's own. The flag's directory
// is opened from the outbound without following a link (a missing one is made).
AttachError UnderBusyFlag(const std::string& busy, const Outbound& outbound, std::string& message,
                          std::string& report, const std::function<AttachError()>& work);
// The same with the flag's directory open already as dir.
AttachError UnderBusyFlagAt(int dir, const std::string& busy, const Outbound& outbound, std::string& message,
                            std::string& report, const std::function<AttachError()>& work);

}  // namespace zelkor
