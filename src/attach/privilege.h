// attach.exe installed set-user-id (and set-group-id) to the mailer's user (ftn on Debian): the one
// part that knows it runs with someone else's identity. The caller may set anything before it
// starts (the environment, the umask, signals, resource limits, open descriptors) and may name
// anything; so at start the process is made plain, privileged paths come only from the system's
// attach.ini, whatever the caller names is opened with the caller's own rights, and once that is
// open the caller's ids are given up for good: from then on he can neither signal, stop nor trace
// the process that holds the node's flag.
#pragma once

#include <sys/types.h>

#include <string>

namespace zelkor {

struct Privilege {
  bool active = false;  // the effective ids differ from the real ones: set-user-id or set-group-id
  uid_t caller = 0;     // the real user: who runs attach.exe
  gid_t callerGroup = 0;
  uid_t mailer = 0;  // the effective user at start: whose identity attach.exe has
  gid_t mailerGroup = 0;
};

// The least of each resource limit a queueing needs; below one the send is refused before anything
// is taken (a crash or a kill by the kernel while a flag stands would stop the node's mail).
struct LeastLimit {
  int resource;       // RLIMIT_*
  const char* what;   // a text of the catalogue (TrId): "размер стека", the stack size
  const char* shell;  // the ulimit option that sets it: "-s"
  unsigned long long least;
  unsigned long long unit;  // what ulimit counts in: 1024 for KiB, 1 for seconds or files
};
extern const LeastLimit kLeastLimits[4];

// Opens /dev/null for each of descriptors 0-2 that is closed. Looks at who runs whom. When
// set-user-id: clears the environment (nothing in it is trusted),
// sets the umask to 022, puts every signal back to its default and unblocks them (SIGXFSZ
// ignored, so a write past the file size limit fails with EFBIG), closes every descriptor but
// 0-2, forbids core dumps. Returns why it cannot go on, or empty.
std::string StartPrivileged(Privilege& p);

// Raises each soft limit to its hard limit (in every layout, once StartPrivileged is done and the
// catalogue is set, so its reason is in the caller's language); why a limit below kLeastLimits
// stops it, or empty.
std::string RaiseLimits();

// Opens path for reading with the caller's own rights (the effective ids switched to the caller
// around the open, the caller's groups being the process's own): only what the caller may read
// is ever opened. Links are followed as the caller would follow them. The descriptor, or -1 with
// errno.
int OpenAsCaller(const Privilege& p, const std::string& path);

// Runs what with the caller's effective ids, then takes the mailer's back. Only before
// DropCallerIds.
template <typename F>
auto AsCaller(const Privilege& p, F what) -> decltype(what());

// Gives up the caller's ids: the real, effective and saved user and group ids all become the
// mailer's (the supplementary groups stay the caller's: nothing may depend on their absence).
// Nothing to do without set-user-id. Returns why it could not, or empty; then nothing shared may
// be touched.
std::string DropCallerIds(Privilege& p);

// Switches the effective ids; false when the kernel refuses.
bool BecomeCaller(const Privilege& p);
bool BecomeMailer(const Privilege& p);

template <typename F>
auto AsCaller(const Privilege& p, F what) -> decltype(what()) {
  struct Back {
    const Privilege& p;
    ~Back() {
      if (p.active) BecomeMailer(p);
    }
  };
  if (p.active) BecomeCaller(p);
  Back back{p};
  return what();
}

}  // namespace zelkor
