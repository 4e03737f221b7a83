#include "attach/privilege.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zelkor {
namespace {

// The fewest descriptors a queueing needs: the standard three, the caller's file, the outbound's
// and the spool's directories on the way, the flow files, the copy, with room to spare.
constexpr rlim_t kFewestFiles = 32;

// Raises the soft limit of resource to its hard limit; the soft limit after.
rlim_t RaiseToHard(int resource) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0) return 0;
  if (r.rlim_cur != r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(resource, &r);
  }
  getrlimit(resource, &r);
  return r.rlim_cur;
}

// Why the caller could change what path leads to, or empty: a directory on its way that he may
// write, unless it is sticky (as /tmp) and the entry in it is not his to replace.
std::string WritableOnTheWay(const std::string& path) {
  std::string child = path;
  while (child.size() > 1) {
    const size_t slash = child.find_last_of('/');
    const std::string dir = slash == 0 ? "/" : child.substr(0, slash);
    struct stat d {
    }, c{};
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0) {
      const bool sticky = stat(dir.c_str(), &d) == 0 && (d.st_mode & S_ISVTX) != 0;
      const bool othersEntry =
          lstat(child.c_str(), &c) == 0 && c.st_uid != geteuid() && d.st_uid != geteuid();
      if (!sticky || !othersEntry) return dir + " may be written by you";
    }
    child = dir;
  }
  return {};
}

}  // namespace

std::string StartPrivileged(Privilege& p) {
  p.caller = getuid();
  p.callerGroup = getgid();
  p.mailer = geteuid();
  p.mailerGroup = getegid();
  p.active = p.caller != p.mailer || p.callerGroup != p.mailerGroup;
  if (!p.active) return {};
  // Nothing of the caller's process state is taken over.
  clearenv();
  setenv("PATH", "/usr/bin:/bin", 1);
  umask(022);
  prctl(PR_SET_DUMPABLE, 0);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  signal(SIGXFSZ, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // 0-2 open (a file opened later must never become someone's standard error), the rest closed.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
      return "cannot open /dev/null";
  close_range(3, ~0U, 0);
  RaiseToHard(RLIMIT_FSIZE);
  if (const rlim_t files = RaiseToHard(RLIMIT_NOFILE); files < kFewestFiles)
    return "too few open files are allowed (" + std::to_string(files) + ", at least " +
           std::to_string(kFewestFiles) + " needed): nothing queued";
  return {};
}

bool BecomeCaller(const Privilege& p) { return setegid(p.callerGroup) == 0 && seteuid(p.caller) == 0; }

bool BecomeMailer(const Privilege& p) { return seteuid(p.mailer) == 0 && setegid(p.mailerGroup) == 0; }

int OpenAsCaller(const Privilege& p, const std::string& path) {
  if (p.active && !BecomeCaller(p)) {
    if (p.active) BecomeMailer(p);
    errno = EPERM;
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int error = errno;
  if (p.active && !BecomeMailer(p)) _exit(6);  // never go on with the caller's ids half restored
  errno = error;
  return fd;
}

bool MailerReadsInPlace(const Privilege& p, const std::string& path, std::string& why) {
  if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    why = "the mailer cannot read it in place";
    return false;
  }
  const std::string onTheWay = AsCaller(p, [&] {
    if (std::string w = WritableOnTheWay(path); !w.empty()) return w;
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) return "cannot follow " + path;
    return WritableOnTheWay(real);
  });
  if (!onTheWay.empty()) {
    why = onTheWay + ", so what the mailer would read later is yours to change";
    return false;
  }
  return true;
}

}  // namespace zelkor
