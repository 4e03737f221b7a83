// attach.ini: attach.exe's own settings, read with the same line rules as zelkor.ini.
#pragma once

#include <chrono>
#include <string>

#include "outbound/outbound.h"

namespace zelkor {

struct AttachIni {
  std::string binkd;                   // BINKD: binkd's configuration file; empty: the system's
  std::string outbound;                // OUTBOUND: an outbound used without binkd's configuration
  int zone = 0;                        // ZONE: that outbound's zone
  std::chrono::seconds busyWait{10};   // BUSY_WAIT: how long a busy node is waited for
  std::chrono::seconds killOldBsy{0};  // KILL_OLD_BSY: a busy flag older is stale; 0: never
  bool killOldBsySet = false;          // KILL_OLD_BSY given (then it wins over binkd's)
  std::string spool;                   // SPOOL: files are copied here and the copies queued
  std::chrono::seconds flagLimit{60};  // FLAG_LIMIT: an attach.exe busy flag older is taken over
  SpoolLimits limits;                  // SPOOL_KEEP_FREE, SPOOL_USER_LIMIT
};

// The longest wait BUSY_WAIT may ask for, in seconds.
inline constexpr int kLongestBusyWait = 3600;

// Reads the attach.ini at path into ini. A file that is not there leaves every default and is no
// error. One that is there but cannot be used (a symbolic link to nothing, unreadable, not a regular file,
// longer than a settings file may be, a line with an unknown key or a bad value) gives false, and message
// says what, naming the file and the line's number.
bool ReadAttachIni(const std::string& path, AttachIni& ini, std::string& message);

// The binkd configuration attach.exe would read: BINKD in attach.ini, else binkd's usual place.
std::string BinkdConfigOf(const std::string& attachIni,
                          const std::string& defaultBinkdConfig = "/etc/binkd/binkd.cfg");
// Whether attach.ini names an OUTBOUND of its own, which takes any domain.
bool AttachIniTakesAnyDomain(const std::string& attachIni);

}  // namespace zelkor
