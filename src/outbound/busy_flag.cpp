#include "outbound/busy_flag.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/catalogue.h"
#include "outbound/beneath.h"
#include "platform/errors.h"

namespace zelkor {
namespace {

std::string DirOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A duration in words, in the unit it was given in: "90 seconds", "1 minute", "12 minutes".
std::string Duration(std::chrono::seconds age) {
  const long long s = age.count();
  if (s % 60 != 0 && s < 3600) return s == 1 ? TrLocal("1 секунда") : TrLocal("%s с", {std::to_string(s)});
  return s / 60 == 1 ? TrLocal("1 минута") : TrLocal("%s мин", {std::to_string(s / 60)});
}

// The whole of a small file, or empty.
std::string Small(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string BootId() {
  std::string id = Small("/proc/sys/kernel/random/boot_id");
  id.erase(id.find_last_not_of("\n ") + 1);
  return id;
}

// The start time of process pid (clock ticks after boot), 0 when it is not there.
unsigned long long StartTime(pid_t pid) {
  const std::string stat = Small(("/proc/" + std::to_string(pid) + "/stat").c_str());
  // "pid (comm) state ppid ...": the name may hold anything, so fields count from its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  size_t at = close + 2;
  for (int field = 3; field < 22 && at < stat.size(); ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  return std::strtoull(stat.c_str() + at, nullptr, 10);
}

// Why the node counts as busy, with the flag's age and what would free it.
std::string BusyReason(int dir, const std::string& busy, const Outbound& outbound) {
  std::string reason = TrLocal("узел занят: стоит %s", {busy});
  struct stat st;
  if (fstatat(dir, NameOf(busy).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return reason;
  reason += TrLocal(", поставлен %s назад",
                    {Duration(std::chrono::seconds(std::time(nullptr) - st.st_mtime) / 60 * 60)});
  if (outbound.staleBusyAge.count() > 0)
    return reason + TrLocal(" (убирается, когда старше %s, %s)",
                            {Duration(outbound.staleBusyAge), outbound.staleBusyRule});
  return reason +
         TrLocal(
             " (если его не держит ни мейлер, ни другая программа, KILL_OLD_BSY в attach.ini позволяет "
             "attach.exe убрать флаг старше этого)");
}

constexpr int kTerminal[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP};

// While a flag stands: the signals a terminal sends are ignored (the caller's keyboard must not
// leave the flag behind, nor hold it), and the others that would end the process are held back
// until the flag is gone. Once a flag was taken (Keep), the terminal's stay ignored to the end: a
// change made is reported as made, not as a send cut off by a key.
class SignalsHeld {
 public:
  SignalsHeld() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(kTerminal); ++i) sigaction(kTerminal[i], &ignore, &saved_[i]);
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ})
      sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~SignalsHeld() {
    if (!kept_)
      for (size_t i = 0; i < std::size(kTerminal); ++i) sigaction(kTerminal[i], &saved_[i], nullptr);
    sigprocmask(SIG_SETMASK, &before_, nullptr);  // a signal held back acts now
  }
  void Keep() { kept_ = true; }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  struct sigaction saved_[std::size(kTerminal)];
  sigset_t before_;
  bool kept_ = false;
};

// This process's flag, made whole under a name of its own in dir before it is linked in as the
// flag, so that no reader ever meets an empty or half-written one.
struct OwnFlag {
  int dir = -1;
  std::string temp, text;
  dev_t dev = 0;
  ino_t ino = 0;
  ~OwnFlag() {
    if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
  }
};

bool MakeOwnFlag(int dir, OwnFlag& flag) {
  struct stat top {};
  fstat(dir, &top);
  flag.dir = dir;
  flag.temp = ".zelkor-bsy." + std::to_string(getpid());
  unlinkat(dir, flag.temp.c_str(), 0);  // one left by a dead process of the same id
  const int fd = openat(dir, flag.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    flag.temp.clear();
    return false;
  }
  flag.text = OwnFlagText();
  const std::string& text = flag.text;
  struct stat made {};
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  SetMode(fd, FileModeFor(top.st_mode), top.st_gid) && fstat(fd, &made) == 0;
  const int error = errno;
  close(fd);
  flag.dev = made.st_dev;
  flag.ino = made.st_ino;
  errno = error;
  return ok;
}

// Reads the flag name in dir (a regular file, not followed through a link): false with errno.
bool ReadFlag(int dir, const std::string& name, struct stat& st, std::string& text) {
  const int fd = OpenRegularAt(dir, name, O_RDONLY);
  if (fd < 0) return false;
  char buf[256] = {};
  const ssize_t n = fstat(fd, &st) == 0 ? read(fd, buf, sizeof buf) : -1;
  close(fd);
  text.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return n >= 0;
}

// The lock that lets one attach.exe at a time take a flag over: on a directory only the mailer
// may open where attach.exe has its identity (no one else can hold it to keep a dead flag
// standing), else on the flag's directory.
int TakeOverLock(int dir, const Outbound& outbound) {
  if (outbound.mailersIdentity && !outbound.spool.empty())
    return open(outbound.spool.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fcntl(dir, F_DUPFD_CLOEXEC, 0);
}

// Puts flag in place of the flag seen, when that one still stands unchanged.
bool TakeOver(int dir, const std::string& name, const struct stat& seen, const Outbound& outbound,
              OwnFlag& flag) {
  const int lock = TakeOverLock(dir, outbound);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) close(lock);
    return false;
  }
  struct stat now {};
  bool taken = fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == seen.st_dev &&
               now.st_ino == seen.st_ino && now.st_mtime == seen.st_mtime;
  taken = taken && renameat(dir, flag.temp.c_str(), dir, name.c_str()) == 0;
  if (taken) flag.temp.clear();
  close(lock);
  return taken;
}

}  // namespace

void IgnoreTerminalSignals() {
  for (const int sig : kTerminal) signal(sig, SIG_IGN);
}

FlagHolder ParseFlag(std::string_view text) {
  FlagHolder h;
  size_t at = 0;
  unsigned long long pid = 0;
  while (at < text.size() && at < 10 && text[at] >= '0' && text[at] <= '9')
    pid = pid * 10 + (text[at++] - '0');
  if (at == 0 || pid == 0 || pid > 4194304) return h;
  h.pid = static_cast<pid_t>(pid);
  const std::string_view rest = text.substr(at);
  if (rest.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    h.kind = FlagHolder::kProgram;
    return h;
  }
  constexpr std::string_view kMark = " attach.exe ";
  if (rest.substr(0, kMark.size()) != kMark) return h;
  const std::string words(rest.substr(kMark.size()));
  char* end = nullptr;
  h.start = std::strtoull(words.c_str(), &end, 10);
  if (end == words.c_str() || *end != ' ') return h;
  h.boot = std::string(end + 1);
  h.boot.erase(h.boot.find_last_not_of(" \t\r\n") + 1);
  if (h.start == 0 || h.boot.empty()) return h;
  h.kind = FlagHolder::kAttach;
  return h;
}

std::string OwnFlagText() {
  const pid_t pid = getpid();
  return std::to_string(pid) + " attach.exe " + std::to_string(StartTime(pid)) + " " + BootId() + "\n";
}

bool HolderAlive(const FlagHolder& holder) {
  if (holder.kind == FlagHolder::kUnknown) return true;
  if (holder.kind == FlagHolder::kProgram) return kill(holder.pid, 0) == 0 || errno == EPERM;
  return holder.boot == BootId() && StartTime(holder.pid) == holder.start;
}

std::string WhyTakeOver(const FlagHolder& holder, time_t mtime, time_t now, const Outbound& outbound) {
  const auto age = std::chrono::seconds(now - mtime);
  const std::string who = holder.kind == FlagHolder::kAttach
                              ? TrLocal("процесс attach.exe %s", {std::to_string(holder.pid)})
                              : TrLocal("процесс %s", {std::to_string(holder.pid)});
  if (!HolderAlive(holder)) return TrLocal("того, кто его держал (%s), уже нет", {who});
  if (holder.kind == FlagHolder::kAttach && outbound.flagLimit.count() > 0 && age > outbound.flagLimit)
    return TrLocal("%s держит его уже %s, дольше, чем длится правка файла потока (%s, FLAG_LIMIT)",
                   {who, Duration(age), Duration(outbound.flagLimit)});
  if (outbound.staleBusyAge.count() > 0 && age > outbound.staleBusyAge)
    return TrLocal("его не трогали %s (предел %s, %s)",
                   {Duration(age), Duration(outbound.staleBusyAge), outbound.staleBusyRule});
  return {};
}

AttachError UnderBusyFlag(const std::string& busy, const Outbound& outbound, std::string& message,
                          std::string& report, const std::function<AttachError()>& work) {
  const DirFd dir = OpenOutboundDir(outbound, DirOf(busy), true);
  if (!dir.Open()) {
    const std::error_code e = LastSystemError();
    message = TrLocal("не удалось открыть %s: %s%s", {DirOf(busy), ErrorText(e), WhereADirectoryBelongs(e)});
    return AttachError::kWriteFailed;
  }
  return UnderBusyFlagAt(dir.Get(), busy, outbound, message, report, work);
}

AttachError UnderBusyFlagAt(int dir, const std::string& busy, const Outbound& outbound, std::string& message,
                            std::string& report, const std::function<AttachError()>& work) {
  const auto end = std::chrono::steady_clock::now() + outbound.busyWait;
  const std::string name = NameOf(busy);
  OwnFlag flag;
  if (!MakeOwnFlag(dir, flag)) {
    message = TrLocal("не удалось создать %s: %s", {busy, ErrorText(LastSystemError())});
    return AttachError::kWriteFailed;
  }
  while (true) {
    {
      SignalsHeld held;
      bool mine = linkat(dir, flag.temp.c_str(), dir, name.c_str(), 0) == 0;
      if (!mine && errno != EEXIST) {
        message = TrLocal("не удалось создать %s: %s", {busy, ErrorText(LastSystemError())});
        return AttachError::kWriteFailed;
      }
      struct stat seen {};
      std::string text;
      if (!mine && ReadFlag(dir, name, seen, text)) {
        const std::string why = WhyTakeOver(ParseFlag(text), seen.st_mtime, std::time(nullptr), outbound);
        mine = !why.empty() && TakeOver(dir, name, seen, outbound, flag);
        if (mine) report += TrLocal("забрал флаг занятости %s: %s", {busy, why}) + "\n";
      } else if (!mine && errno == ENOENT) {
        continue;  // let go meanwhile
      }
      if (mine) {
        held.Keep();
        if (!flag.temp.empty()) unlinkat(dir, flag.temp.c_str(), 0);
        flag.temp.clear();
        const AttachError result = work();
        // Removed only while it is still this one: a flag taken over meanwhile is its new holder's
        // (its file may even have this one's number again, but never its text).
        struct stat now {};
        std::string standing;
        if (ReadFlag(dir, name, now, standing) && now.st_dev == flag.dev && now.st_ino == flag.ino &&
            standing == flag.text)
          unlinkat(dir, name.c_str(), 0);
        return result;
      }
    }
    if (std::chrono::steady_clock::now() >= end) {
      message = BusyReason(dir, busy, outbound);
      return AttachError::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zelkor
