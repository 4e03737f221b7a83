#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "platform/write_all.h"
#include "screen/keystrokes.h"
#include "screen/screen_kit.h"

// Last: terminfo's header defines macros with common names (lines, columns).
#include <term.h>

namespace zelkor {

struct TerminalSession::Saved {
  termios mode{};
  bool modeRead = false;  // never set back a mode that was not read
  std::string enter, leave;
  std::vector<std::pair<int, struct sigaction>> handlers;  // what Start replaced, to put back
};

namespace {

// What a signal handler needs to leave and retake the terminal: filled by Start, read by the
// handlers. Plain data in static storage, because a signal handler can reach nothing else.
struct RestoreInfo {
  int inFd = -1, outFd = -1;
  termios mode{}, raw{};
  char leave[256] = {};
  size_t leaveLength = 0;
  char enter[256] = {};
  size_t enterLength = 0;
  volatile sig_atomic_t armed = 0;  // the terminal is ours (started, no child holds it)
};
RestoreInfo gRestore;
int gWakePipe[2] = {-1, -1};

void Wake() {
  if (gWakePipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(gWakePipe[1], "w", 1);
  }
}

void LeaveFromHandler() {
  [[maybe_unused]] ssize_t n = write(gRestore.outFd, gRestore.leave, gRestore.leaveLength);
  tcsetattr(gRestore.inFd, TCSAFLUSH, &gRestore.mode);
}

void RestoreFromHandler() {
  if (!gRestore.armed) return;
  gRestore.armed = 0;
  LeaveFromHandler();
}

void OnEndSignal(int sig) {
  RestoreFromHandler();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Raw mode, the alternate screen and the modes again; the main loop repaints everything.
void RetakeFromHandler() {
  if (!gRestore.armed) return;
  tcsetattr(gRestore.inFd, TCSAFLUSH, &gRestore.raw);
  [[maybe_unused]] ssize_t n = write(gRestore.outFd, gRestore.enter, gRestore.enterLength);
  Wake();
}

// SIGTSTP: give the terminal back as it was found, then stop as the default action would. When
// the stop does not happen (the kernel drops it for a process group without a shell to come
// back to), take the terminal again at once.
volatile sig_atomic_t gStopping = 0;

void OnStop(int) {
  const int saved = errno;
  gStopping = 1;
  if (gRestore.armed) LeaveFromHandler();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
  RetakeFromHandler();
  gStopping = 0;
  errno = saved;
}

// SIGCONT, after a stop of any kind (SIGSTOP too, after which a shell may have set its own mode).
void OnContinue(int) {
  const int saved = errno;
  if (!gStopping) RetakeFromHandler();  // after SIGTSTP, OnStop takes the terminal back itself
  errno = saved;
}

void OnResize(int) {
  const int saved = errno;
  Wake();
  errno = saved;
}

// Every signal whose default action ends the process: the terminal goes back first.
std::vector<int> EndSignals() {
  std::vector<int> sigs = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                           SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

// Mouse reports: clicks (1000), with the pointer's moves while a button is held (1002), in the
// SGR form (1006) that has no limit on the column; switched off in the reverse order.
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

std::terminate_handler gPreviousTerminate = nullptr;

ProgramExit SetUpFailure(const char* what) {
  return ProgramExit{1, std::string("zelkor: cannot ") + what + ": " + std::strerror(errno)};
}

// Raw mode: bytes as typed, no echo, no signals from keys, eight bits.
termios RawModeOf(const termios& cooked) {
  termios raw = cooked;
  // Input bytes as typed: no break turned into a signal or marked (IGNBRK, BRKINT, PARMRK), all
  // eight bits kept for UTF-8 and the 8-bit charsets (ISTRIP), CR and LF left apart so Enter and
  // Ctrl+J stay two keys (INLCR, IGNCR, ICRNL), Ctrl+S and Ctrl+Q reach the line editor (IXON).
  // INPCK is left as found: with PARENB off below no parity is checked anyway.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Keys one at a time, not echoed (ECHO, ECHONL, ICANON); Ctrl+C, Ctrl+Z and Ctrl+\ are keys the
  // decoder reads, not signals (ISIG); Ctrl+V and Ctrl+O are keys too (IEXTEN).
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Eight data bits, no parity: bytes pass whole.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // OPOST is kept: the presenter sends no bare line feed (it moves with escape sequences), so
  // output processing changes nothing it sends, and text on the normal screen keeps its line ends.
  // A read returns as soon as one byte is there; the decoder waits for the rest itself.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Loads the terminal's terminfo entry once; false when there is none.
bool LoadTerminfo() {
  static const bool loaded = [] {
    int err = 0;
    return setupterm(nullptr, -1, &err) == 0;
  }();
  return loaded;
}

// A terminfo string without its padding ($<5>); empty when the terminal lacks it.
std::string TerminfoString(const char* name) {
  if (!LoadTerminfo()) return {};
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool TerminfoFlag(const char* name) { return LoadTerminfo() && tigetflag(const_cast<char*>(name)) > 0; }

TerminalFamily FamilyOfEnvironment() {
  const char* term = std::getenv("TERM");
  return FamilyOfTerm(term != nullptr ? term : "");
}

}  // namespace

ColourMode DetectColourMode() {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourMode::kTrueColour;
  if (!LoadTerminfo()) return ColourMode::k16;
  if (TerminfoFlag("RGB") || TerminfoFlag("Tc")) return ColourMode::kTrueColour;
  const int colours = tigetnum(const_cast<char*>("colors"));
  if (colours >= 256) return ColourMode::k256;
  if (colours >= 16) return ColourMode::k16;
  return ColourMode::k8;
}

TerminalTraits DetectTraits() {
  TerminalTraits t;
  const bool linuxConsole = FamilyOfEnvironment() == TerminalFamily::kLinux;
  const LineDrawing drawing{TerminfoString("acsc"), TerminfoString("smacs"), TerminfoString("rmacs"),
                            TerminfoString("enacs")};
  t.charset = TerminalCharset::For(LocaleCodeset(), drawing, linuxConsole);
  // Auto margins are switched off at start where the terminal can; elsewhere the last cell
  // goes in the way ncurses puts it there.
  if (!LoadTerminfo() || !TerminfoFlag("am") || !TerminfoString("rmam").empty()) {
    t.bottomRight = BottomRight::kDirect;
  } else if (!TerminfoString("smir").empty() && !TerminfoString("rmir").empty()) {
    t.bottomRight = BottomRight::kInsert;
    t.insertOn = TerminfoString("smir");
    t.insertOff = TerminfoString("rmir");
  } else if (!TerminfoString("ich1").empty()) {
    t.bottomRight = BottomRight::kInsert;
    t.insertOn = TerminfoString("ich1");
  } else {
    t.bottomRight = BottomRight::kSkip;
  }
  // xterm, VTE and tmux name OSC 12 in terminfo (Cs); urxvt takes it without saying so. The Linux
  // console would read it as a palette change.
  t.cursorColour = !linuxConsole && (!TerminfoString("Cs").empty() || std::getenv("VTE_VERSION") != nullptr ||
                                     FamilyOfEnvironment() == TerminalFamily::kRxvt);
  // REP, only as xterm's and VTE's entries give it: the glyph (one byte, so ours is sent by us),
  // then ESC [ n-1 b. Any other form is left unused. Inside tmux or GNU screen TERM is often set
  // to xterm-256color by hand; tmux before 3.5 then repeats a frame line's glyph wrongly and
  // screen not at all, so there the lines go out whole.
  t.repeat = TerminfoString("rep") == "%p1%c\x1b[%p2%{1}%-%db" && std::getenv("TMUX") == nullptr &&
             std::getenv("STY") == nullptr;
  return t;
}

TerminalSession::TerminalSession(int inFd, int outFd)
    : in_(inFd),
      out_(outFd),
      traits_(DetectTraits()),
      presenter_(
          DetectColourMode(),
          [] {
            const char* term = std::getenv("TERM");
            return term != nullptr && FamilyOfTerm(term) != TerminalFamily::kLinux;
          }(),
          TerminfoFlag("bce"), traits_),  // bce: the terminal erases with the current colours
      decoder_(FamilyOfEnvironment()),
      saved_(std::make_unique<Saved>()) {
  if (!traits_.charset.IsUtf8()) decoder_.SetEightBitCharset(traits_.charset.TypedHigh());
  const char* term = std::getenv("TERM");
  linuxConsole_ = term != nullptr && FamilyOfTerm(term) == TerminalFamily::kLinux;
  // The keypad's transmit mode: without it st sends ESC [ 4 h for Ins and ESC [ P for Del, and
  // some keypads send nothing the decoder knows.
  keypadOn_ = TerminfoString("smkx");
  keypadOff_ = TerminfoString("rmkx");
  if (const char* delay = std::getenv("ESCDELAY")) {
    const int ms = std::atoi(delay);
    if (ms > 0 && ms < 10000) escDelayMs_ = ms;
  }
}

TerminalSession::~TerminalSession() { Restore(); }

bool TerminalSession::IsTerminal(int fd) { return isatty(fd) == 1; }

void TerminalSession::Write(const std::string& bytes) { WriteAll(out_, bytes.data(), bytes.size()); }

std::string TerminalSession::EnterSequence() const {
  // The alternate screen, the keypad's transmit mode, the cursor hidden, no auto-margin; then,
  // beyond the Linux console: xterm's "meta sends escape" (its old value saved) so Alt+letter
  // arrives as ESC and the letter in any layout, modifyOtherKeys and the kitty protocol so
  // Ctrl+Enter can be told.
  std::string enter = "\x1b[?1049h" + keypadOn_ + "\x1b[?25l\x1b[?7l";
  if (traits_.charset.UsesLineSet()) enter += traits_.charset.Lines().enable;
  if (!linuxConsole_) enter += "\x1b[?1036s\x1b[?1036h\x1b[>4;1m\x1b[>1u";
  if (mouse_) enter += kMouseOn;  // last on, first off
  return enter;
}

std::string TerminalSession::LeaveSequence() const {
  // Modes off in the reverse order, the screen cleared (a terminal without an alternate screen,
  // GNU screen by default, would keep the last frame), the normal screen and the cursor back.
  std::string leave = mouse_ ? kMouseOff : "";
  if (!linuxConsole_) leave += "\x1b[<u\x1b[>4m\x1b[?1036r\x1b[0 q";
  if (traits_.cursorColour) leave += "\x1b]112\x07";
  if (traits_.charset.UsesLineSet()) leave += traits_.charset.Lines().leave;
  return leave + keypadOff_ + "\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h\x1b[?1049l";
}

void TerminalSession::EnterModes() {
  const termios raw = RawModeOf(saved_->mode);
  if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) throw SetUpFailure("set the terminal's raw mode");
  Write(saved_->enter);
  presenter_.Invalidate();
}

void TerminalSession::LeaveModes() {
  Write(saved_->leave);
  if (saved_->modeRead) tcsetattr(in_, TCSAFLUSH, &saved_->mode);
}

void TerminalSession::InstallHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {
  }, old{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  if (sigaction(sig, &sa, &old) != 0) throw SetUpFailure("install a signal handler");
  saved_->handlers.emplace_back(sig, old);
}

void TerminalSession::PutBackHandlers() {
  for (auto it = saved_->handlers.rbegin(); it != saved_->handlers.rend(); ++it)
    sigaction(it->first, &it->second, nullptr);
  saved_->handlers.clear();
}

void TerminalSession::KeepSequencesForHandlers() {
  saved_->enter = EnterSequence();
  saved_->leave = LeaveSequence();
  const sig_atomic_t armed = gRestore.armed;
  gRestore.armed = 0;  // no handler reads them half written
  gRestore.leaveLength = std::min(saved_->leave.size(), sizeof gRestore.leave);
  std::memcpy(gRestore.leave, saved_->leave.data(), gRestore.leaveLength);
  gRestore.enterLength = std::min(saved_->enter.size(), sizeof gRestore.enter);
  std::memcpy(gRestore.enter, saved_->enter.data(), gRestore.enterLength);
  gRestore.armed = armed;
}

void TerminalSession::ReportMouse(bool on) {
  if (on == mouse_) return;
  mouse_ = on;
  KeepSequencesForHandlers();
  if (started_ && !suspended_) Write(on ? kMouseOn : kMouseOff);
}

void TerminalSession::Start() {
  if (started_) return;
  // Nothing is changed before the mode is read: a descriptor that is not a terminal is left
  // exactly as it was.
  if (tcgetattr(in_, &saved_->mode) != 0) throw SetUpFailure("read the terminal's mode");
  saved_->modeRead = true;
  // The handlers' copy of what to send and set.
  gRestore.inFd = in_;
  gRestore.outFd = out_;
  gRestore.mode = saved_->mode;
  gRestore.raw = RawModeOf(saved_->mode);
  KeepSequencesForHandlers();
  try {
    if (gWakePipe[0] < 0) {
      if (pipe(gWakePipe) != 0) throw SetUpFailure("make a pipe");
      for (int fd : gWakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
    for (int sig : EndSignals()) InstallHandler(sig, OnEndSignal, 0);
    InstallHandler(SIGPIPE, SIG_IGN, 0);  // a write to a closed pipe reports EPIPE instead
    InstallHandler(SIGTSTP, OnStop, SA_RESTART);
    InstallHandler(SIGCONT, OnContinue, SA_RESTART);
    InstallHandler(SIGWINCH, OnResize, SA_RESTART);
    EnterModes();
  } catch (const ProgramExit&) {
    PutBackHandlers();
    throw;
  }
  gPreviousTerminate = std::set_terminate([] {
    RestoreFromHandler();
    if (gPreviousTerminate != nullptr) gPreviousTerminate();
    std::abort();
  });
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
  PutBackHandlers();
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
  sa.sa_handler = OnEndSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  suspended_ = false;
  const termios raw = RawModeOf(saved_->mode);
  tcsetattr(in_, TCSAFLUSH, &raw);
  Write(saved_->enter);
  presenter_.Invalidate();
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
  presenter_.SetCornerIsLast(rows_ <= kScreenRows && cols_ <= kScreenCols);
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
  // A mouse event stays in front of the keys after it until the program takes it.
  if (!queue.Empty()) return;
  if (decoded_.empty()) ReadKeys(timeoutMs);
  if (decoded_.empty()) return;
  if (const uint16_t* key = std::get_if<uint16_t>(&decoded_.front()); key != nullptr && queue.Push(*key))
    decoded_.pop_front();
  else if (const TypedCharacter* typed = std::get_if<TypedCharacter>(&decoded_.front());
           typed != nullptr && queue.Push(typed->key, typed->ch))
    decoded_.pop_front();
}

bool TerminalSession::TakeMouse(MouseEvent& event) {
  if (decoded_.empty() || !std::holds_alternative<MouseEvent>(decoded_.front())) return false;
  event = std::get<MouseEvent>(decoded_.front());
  decoded_.pop_front();
  return true;
}

void TerminalSession::StopOnSuspendKey(std::vector<TerminalInput>& keys) {
  // Raw mode reads Ctrl+Z as a key (the kitty protocol sends it as a sequence): it stops the
  // program's process group as the terminal's own suspend character does, through the SIGTSTP
  // handler that gives the terminal back first and takes it again after SIGCONT.
  for (auto it = keys.begin(); it != keys.end();) {
    const uint16_t* key = std::get_if<uint16_t>(&*it);
    if (key == nullptr || *key != kKeyCtrlZ) {
      ++it;
      continue;
    }
    it = keys.erase(it);
    kill(0, SIGTSTP);
  }
}

void TerminalSession::WaitKeyOnNormalScreen(const Cp866Text& line) {
  if (!started_ || !suspended_) return;
  // Raw mode for one key, on the normal screen with what the child left there.
  const termios raw = RawModeOf(saved_->mode);
  if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) return;
  std::string text = "\r\n";
  for (char c : line.bytes()) text += traits_.charset.OfCp866(static_cast<uint8_t>(c)).bytes;
  Write(text);
  for (;;) {
    pollfd fd = {in_, POLLIN, 0};
    if (poll(&fd, 1, -1) >= 0 || errno != EINTR) break;
  }
  // The key's first bytes; Resume's flush drops the rest of its sequence.
  char buf[64];
  [[maybe_unused]] const ssize_t n = read(in_, buf, sizeof buf);
  tcsetattr(in_, TCSAFLUSH, &saved_->mode);
}

void TerminalSession::ReadKeys(int timeoutMs) {
  std::vector<TerminalInput> keys;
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
      StopOnSuspendKey(keys);
    }
  }
  // Mouse events carry the time they came, for telling a double click.
  const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  for (TerminalInput& in : keys)
    if (MouseEvent* m = std::get_if<MouseEvent>(&in)) m->timeMs = nowMs;
  decoded_.insert(decoded_.end(), keys.begin(), keys.end());
}

}  // namespace zelkor
