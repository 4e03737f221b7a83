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
#include <cstring>
#include <string>

#include "base/catalogue.h"
#include "platform/errors.h"

namespace zelkor {

// Enough for the copy's buffers and the C library with room to spare; the descriptors a queueing
// holds at once (the standard three, the caller's file, the outbound's and the spool's
// directories, the flow files, the copy, the locks) with room to spare; a copy of a large file in
// the kernel; the program's mappings. The file size limit is checked against the file itself.
const LeastLimit kLeastLimits[4] = {
    {RLIMIT_STACK, TrId("размер стека"), "-s", 1 << 20, 1024},
    {RLIMIT_NOFILE, TrId("число открытых файлов"), "-n", 64, 1},
    {RLIMIT_CPU, TrId("время процессора"), "-t", 10, 1},
    {RLIMIT_AS, TrId("адресное пространство"), "-v", 256 << 20, 1024},
};

namespace {

// Raises the soft limit of resource to its hard limit; the soft limit after.
rlim_t RaiseToHard(int resource) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0) return RLIM_INFINITY;
  if (r.rlim_cur != r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(resource, &r);
  }
  getrlimit(resource, &r);
  return r.rlim_cur;
}

}  // namespace

std::string RaiseLimits() {
  for (int resource : {RLIMIT_FSIZE, RLIMIT_DATA, RLIMIT_RSS, RLIMIT_NPROC, RLIMIT_MEMLOCK})
    RaiseToHard(resource);
  for (const LeastLimit& l : kLeastLimits) {
    const rlim_t now = RaiseToHard(l.resource);
    if (now == RLIM_INFINITY || now >= l.least) continue;
    const std::string least = std::to_string(l.least / l.unit);
    return TrLocal(
        "ограничение \"%s\" - %s, а attach.exe нужно не меньше %s (ulimit %s %s): ничего не поставлено",
        {TrLocal(l.what), std::to_string(now / l.unit), least, l.shell, least});
  }
  return {};
}

std::string StartPrivileged(Privilege& p) {
  // 0-2 open in every layout, so that no file opened later becomes someone's standard input or
  // error (for a set-user-id start the C library has opened them already, glibc on /dev/full for
  // 0 and /dev/null for 1 and 2).
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
      return TrLocal("не удалось открыть /dev/null");
  p.caller = getuid();
  p.callerGroup = getgid();
  p.mailer = geteuid();
  p.mailerGroup = getegid();
  p.active = p.caller != p.mailer || p.callerGroup != p.mailerGroup;
  if (p.active) {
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
    close_range(3, ~0U, 0);  // every descriptor but 0-2
  }
  return {};
}

bool BecomeCaller(const Privilege& p) { return setegid(p.callerGroup) == 0 && seteuid(p.caller) == 0; }

bool BecomeMailer(const Privilege& p) { return seteuid(p.mailer) == 0 && setegid(p.mailerGroup) == 0; }

int OpenAsCaller(const Privilege& p, const std::string& path) {
  if (p.active && !BecomeCaller(p)) {
    BecomeMailer(p);
    errno = EPERM;
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int error = errno;
  if (p.active && !BecomeMailer(p)) _exit(6);  // never go on with the caller's ids half restored
  errno = error;
  return fd;
}

std::string DropCallerIds(Privilege& p) {
  if (!p.active) return {};
  // Group first: once the user ids are the mailer's, the saved set-group-id is all that is left.
  if (setresgid(p.mailerGroup, p.mailerGroup, p.mailerGroup) != 0 ||
      setresuid(p.mailer, p.mailer, p.mailer) != 0)
    return TrLocal("не удалось отдать ваши идентификаторы: %s (ничего не поставлено)",
                   {ErrorText(LastSystemError())});
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0 || ru != p.mailer || eu != p.mailer ||
      su != p.mailer || rg != p.mailerGroup || eg != p.mailerGroup || sg != p.mailerGroup)
    return TrLocal("ваши идентификаторы остались и после отказа от них (ничего не поставлено)");
  // A change of ids makes the process dumpable again where the system says so: it is not.
  prctl(PR_SET_DUMPABLE, 0);
  return {};
}

}  // namespace zelkor
