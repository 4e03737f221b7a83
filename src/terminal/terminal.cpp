#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/write_all.h"
#include "screen/screen_kit.h"

// Last: terminfo's header defines macros with common names (lines, columns).
#include <term.h>

namespace zelkor {

struct TerminalSession::Saved {
  termios mode{};
};

namespace {

// What a signal handler needs to put the terminal back: filled by Start, read by the handlers.
// It is plain data in static storage because a signal handler can reach nothing else.
struct RestoreInfo {
  int fd = -1;
  termios mode{};
  char sequence[128] = {};
  size_t length = 0;
  volatile sig_atomic_t armed = 0;
};
RestoreInfo gRestore;
int gWakePipe[2] = {-1, -1};

void RestoreFromHandler() {
  if (!gRestore.armed) return;
  gRestore.armed = 0;
  [[maybe_unused]] ssize_t n = write(gRestore.fd, gRestore.sequence, gRestore.length);
  tcsetattr(gRestore.fd, TCSAFLUSH, &gRestore.mode);
}

void OnFatalSignal(int sig) {
  RestoreFromHandler();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnResize(int) {
  const int saved = errno;
  if (gWakePipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(gWakePipe[1], "w", 1);
  }
  errno = saved;
}

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::terminate_handler gPreviousTerminate = nullptr;

}  // namespace

ColourMode DetectColourMode() {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourMode::kTrueColour;
  int err = 0;
  if (setupterm(nullptr, -1, &err) != 0) return ColourMode::k16;
  const int rgb = tigetflag(const_cast<char*>("RGB")), tc = tigetflag(const_cast<char*>("Tc"));
  if (rgb > 0 || tc > 0) return ColourMode::kTrueColour;
  const int colours = tigetnum(const_cast<char*>("colors"));
  if (colours >= 256) return ColourMode::k256;
  if (colours >= 16) return ColourMode::k16;
  return ColourMode::k8;
}

TerminalSession::TerminalSession(int inFd, int outFd)
    : in_(inFd),
      out_(outFd),
      presenter_(DetectColourMode(),
                 [] {
                   const char* term = std::getenv("TERM");
                   return term != nullptr && FamilyOfTerm(term) != TerminalFamily::kLinux;
                 }()),
      decoder_([] {
        const char* term = std::getenv("TERM");
        return FamilyOfTerm(term != nullptr ? term : "");
      }()),
      saved_(std::make_unique<Saved>()) {
  const char* term = std::getenv("TERM");
  linuxConsole_ = term != nullptr && FamilyOfTerm(term) == TerminalFamily::kLinux;
  if (const char* delay = std::getenv("ESCDELAY")) {
    const int ms = std::atoi(delay);
    if (ms > 0 && ms < 10000) escDelayMs_ = ms;
  }
}

TerminalSession::~TerminalSession() { Restore(); }

bool TerminalSession::IsTerminal(int fd) { return isatty(fd) == 1; }

void TerminalSession::Write(const std::string& bytes) { WriteAll(out_, bytes.data(), bytes.size()); }

void TerminalSession::EnterModes() {
  termios raw = saved_->mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_, TCSAFLUSH, &raw);
  std::string enter = "\x1b[?1049h\x1b[?25l\x1b[?7l";
  if (!linuxConsole_) enter += "\x1b[>4;1m\x1b[>1u";  // modifyOtherKeys, kitty: Ctrl+Enter can be told
  Write(enter);
  presenter_.Invalidate();
}

std::string TerminalSession::LeaveSequence() const {
  std::string leave;
  if (!linuxConsole_) leave += "\x1b[<u\x1b[>4m\x1b[0 q";
  return leave + "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
}

void TerminalSession::LeaveModes() {
  Write(LeaveSequence());
  tcsetattr(in_, TCSAFLUSH, &saved_->mode);
}

void TerminalSession::Start() {
  tcgetattr(in_, &saved_->mode);
  // The handlers' copy of what to send and set back.
  const std::string leave = LeaveSequence();
  gRestore.fd = out_;
  gRestore.mode = saved_->mode;
  std::memcpy(gRestore.sequence, leave.data(), leave.size());
  gRestore.length = leave.size();
  if (gWakePipe[0] < 0 && pipe(gWakePipe) == 0) {
    for (int fd : gWakePipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(gWakePipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(gWakePipe[1], F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFatalSignal;
  for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
  sa.sa_handler = OnResize;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  gPreviousTerminate = std::set_terminate([] {
    RestoreFromHandler();
    if (gPreviousTerminate != nullptr) gPreviousTerminate();
    std::abort();
  });
  EnterModes();
  gRestore.armed = 1;
  started_ = true;
  UpdateSize();
}

void TerminalSession::Restore() {
  if (!started_) return;
  gRestore.armed = 0;
  if (!suspended_) LeaveModes();
  started_ = false;
  suspended_ = false;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_DFL;
  for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
  sigaction(SIGWINCH, &sa, nullptr);
}

void TerminalSession::Suspend() {
  if (!started_ || suspended_) return;
  gRestore.armed = 0;
  LeaveModes();
  // The child shares our process group: a Ctrl+C meant for it must not end us.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  suspended_ = true;
}

void TerminalSession::Resume() {
  if (!started_ || !suspended_) return;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFatalSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  suspended_ = false;
  EnterModes();
  gRestore.armed = 1;
  UpdateSize();
  Repaint();
}

void TerminalSession::WriteNormal(const std::string& text) { Write(text); }

void TerminalSession::UpdateSize() {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
}

void TerminalSession::Repaint() {
  presenter_.Invalidate();
  if (lastKit_ != nullptr) Show(*lastKit_);
}

void TerminalSession::Show(const ScreenKit& kit) {
  lastKit_ = &kit;
  if (!started_ || suspended_) return;
  if (rows_ < kScreenRows || cols_ < kScreenCols) {
    if (!tooSmall_) {
      const std::string notice = "Zelkor needs an 80x25 terminal; this one is " + std::to_string(cols_) +
                                 "x" + std::to_string(rows_) + ".";
      Write("\x1b[0m\x1b[2J\x1b[H\x1b[?25l" + notice.substr(0, static_cast<size_t>(cols_)));
      tooSmall_ = true;
    }
    return;
  }
  if (tooSmall_) {
    tooSmall_ = false;
    presenter_.Invalidate();
  }
  Write(presenter_.Frame(kit));
}

void TerminalSession::Fetch(KeyQueue& queue, int timeoutMs) {
  // Typed keys wait here and enter the keyboard buffer one at a time, when the program finds it
  // empty: so a keystroke the program places always comes before keys still waiting, and a burst
  // (a paste, a slow link, a held key) acts as the same keys typed one by one.
  if (!queue.Empty()) return;
  if (decoded_.empty()) ReadKeys(timeoutMs);
  if (!decoded_.empty() && queue.Push(decoded_.front())) decoded_.pop_front();
}

void TerminalSession::ReadKeys(int timeoutMs) {
  std::vector<uint16_t> keys;
  for (;;) {
    // Wait for the first key as long as asked; then only for the rest of what was typed. A
    // lone ESC waits ESCDELAY to be told from a sequence, except when only draining.
    const int wait = decoder_.Pending() && timeoutMs != 0 ? escDelayMs_ : keys.empty() ? timeoutMs : 0;
    pollfd fds[2] = {{in_, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
    const int n = poll(fds, gWakePipe[0] >= 0 ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      if (timeoutMs != 0) decoder_.Flush(keys);
      break;
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(gWakePipe[0], drain, sizeof drain) > 0) {
      }
      UpdateSize();
      Repaint();
      if (keys.empty() && !decoder_.Pending()) break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[512];
      const ssize_t got = read(in_, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) throw ProgramExit{1, "zelkor: the terminal is gone"};
      decoder_.Feed(std::string_view(buf, static_cast<size_t>(got)), keys);
    }
  }
  decoded_.insert(decoded_.end(), keys.begin(), keys.end());
}

}  // namespace zelkor
