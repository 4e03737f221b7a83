// attach.exe installed set-user-id to the mailer's user (ftn on Debian): the one part that knows
// it runs with someone else's identity. The caller may set anything before it starts (the
// environment, the umask, signals, resource limits, open descriptors) and may name anything; so
// at start the process is made plain, privileged paths come only from the system's attach.ini,
// and whatever the caller names is opened with the caller's own rights.
#pragma once

#include <sys/types.h>

#include <string>

namespace zelkor {

struct Privilege {
  bool active = false;  // the effective user differs from the real one: set-user-id
  uid_t caller = 0;     // the real user: who runs attach.exe
  gid_t callerGroup = 0;
  uid_t mailer = 0;  // the effective user at start: whose identity attach.exe has
  gid_t mailerGroup = 0;
};

// Looks at who runs whom. When set-user-id: clears the environment (nothing in it is trusted),
// sets the umask to 022, puts every signal back to its default and unblocks them (SIGXFSZ
// ignored, so a write past the file size limit fails with EFBIG), makes sure descriptors 0-2 are
// open and closes the rest, forbids core dumps, and raises the soft limits on open files and
// file size to their hard limits. Returns why it cannot go on (too few descriptors allowed), or
// empty.
std::string StartPrivileged(Privilege& p);

// Opens path for reading with the caller's own rights (the effective ids switched to the caller
// around the open, the caller's groups being the process's own): only what the caller may read
// is ever opened. Links are followed as the caller would follow them. The descriptor, or -1 with
// errno.
int OpenAsCaller(const Privilege& p, const std::string& path);

// Runs what with the caller's effective ids, then takes the mailer's back.
template <typename F>
auto AsCaller(const Privilege& p, F what) -> decltype(what());

// Whether the kernel lets the mailer read path in place (faccessat with the effective ids, so
// access control lists count), and the caller cannot change what the path leads to: no
// directory on its way, as written and as resolved, may be written by the caller. Otherwise a
// copy must be queued; why says which.
bool MailerReadsInPlace(const Privilege& p, const std::string& path, std::string& why);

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
