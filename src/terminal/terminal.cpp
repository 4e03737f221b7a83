#include "terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/catalogue.h"
#include "platform/errors.h"
#include "platform/write_all.h"
#include "screen/screen_kit.h"

namespace zelkor {

struct TerminalSession::Saved {
  termios mode{};
  bool modeRead = false;  // never set back a mode that was not read
  std::string enter, leave;
};

namespace {

// Mouse reports: clicks (1000), with the pointer's moves while a button is held (1002), in the
// SGR form (1006) that has no limit on the column; switched off in the reverse order.
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// what: a text of the catalogue.
ProgramExit SetUpFailure(const char* what) {
  const std::error_code e = LastSystemError();
  return ProgramExit{1, TrLocal("zelkor: не удалось %s: %s", {TrLocal(what), ErrorText(e)})};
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

}  // namespace

TerminalSession::TerminalSession(int inFd, int outFd, const std::string& codeset)
    : in_(inFd),
      out_(outFd),
      linuxConsole_(FamilyOfEnvironment() == TerminalFamily::kLinux),
      traits_(DetectTraits(codeset)),
      // Cursor shapes (DECSCUSR) wherever TERM names a terminal other than the Linux console;
      // bce: the terminal erases with the current colours.
      presenter_(DetectColourMode(), std::getenv("TERM") != nullptr && !linuxConsole_, TerminfoFlag("bce"),
                 traits_),
      decoder_(FamilyOfEnvironment()),
      saved_(std::make_unique<Saved>()) {
  if (traits_.charset.Multibyte())
    decoder_.SetMultibyteCharset(traits_.charset.Multibyte());
  else if (!traits_.charset.IsUtf8())
    decoder_.SetEightBitCharset(traits_.charset.TypedHigh());
  // The keypad's transmit mode: without it st sends ESC [ 4 h for Ins and ESC [ P for Del, and
  // some keypads send nothing the decoder knows.
  keypadOn_ = TerminfoString("smkx");
  keypadOff_ = TerminfoString("rmkx");
  underScreen_ = std::getenv("STY") != nullptr;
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
  if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) throw SetUpFailure(TrId("перевести терминал в сырой режим"));
  Write(saved_->enter);
  presenter_.Invalidate();
}

void TerminalSession::LeaveModes() {
  Write(saved_->leave);
  if (saved_->modeRead) tcsetattr(in_, TCSAFLUSH, &saved_->mode);
}

void TerminalSession::KeepSequencesForHandlers() {
  saved_->enter = EnterSequence();
  saved_->leave = LeaveSequence();
  TerminalSignals::SetSequences(saved_->enter, saved_->leave);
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
  if (tcgetattr(in_, &saved_->mode) != 0) throw SetUpFailure(TrId("прочитать режим терминала"));
  saved_->modeRead = true;
  // The handlers' copy of what to send and set.
  TerminalSignals::SetTerminal(in_, out_, saved_->mode, RawModeOf(saved_->mode));
  KeepSequencesForHandlers();
  signals_.Install();
  try {
    EnterModes();
  } catch (const ProgramExit&) {
    signals_.PutBack();
    throw;
  }
  TerminalSignals::Arm(true);
  started_ = true;
  UpdateSize();
}

void TerminalSession::Restore() {
  if (!started_) return;
  TerminalSignals::Arm(false);
  if (!suspended_) LeaveModes();
  started_ = false;
  suspended_ = false;
  signals_.PutBack();
}

void TerminalSession::Suspend() {
  if (!started_ || suspended_) return;
  TerminalSignals::Arm(false);
  LeaveModes();
  signals_.IgnoreInterrupts();
  suspended_ = true;
}

void TerminalSession::Resume() {
  if (!started_ || !suspended_) return;
  signals_.HeedInterrupts();
  suspended_ = false;
  const termios raw = RawModeOf(saved_->mode);
  tcsetattr(in_, TCSAFLUSH, &raw);
  Write(saved_->enter);
  presenter_.Invalidate();
  TerminalSignals::Arm(true);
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

std::string TerminalSession::TooSmallNotice() const {
  // The size needed and what the keys do meanwhile (SwallowUnseenKeys), in the program's words:
  // on one row when it is wide enough, else on two, each cut to the width.
  const std::string size =
      Tr("Zelkor: нужно окно 80x25, а это %sx%s.", {std::to_string(cols_), std::to_string(rows_)}).bytes();
  const std::string keys =
      Tr("Действуют только Esc (выход), Ctrl+C (прервать) и Ctrl+Z (остановить).").bytes();
  std::vector<std::string> rows;
  if ((size + " " + keys).size() <= static_cast<size_t>(cols_) || rows_ < 2)
    rows = {size + " " + keys};
  else
    rows = {size, keys};
  std::string text;
  for (const std::string& row : rows) {
    if (!text.empty()) text += "\r\n";
    for (const char c : row.substr(0, static_cast<size_t>(cols_)))
      text += traits_.charset.OfCp866(static_cast<uint8_t>(c)).bytes;
  }
  return text;
}

void TerminalSession::Show(const ScreenKit& kit) {
  lastKit_ = &kit;
  if (!started_ || suspended_) return;
  if (rows_ < kScreenRows || cols_ < kScreenCols) {
    if (!tooSmall_ || noticeRows_ != rows_ || noticeCols_ != cols_) {
      Write("\x1b[0m\x1b[2J\x1b[H\x1b[?25l" + TooSmallNotice());
      tooSmall_ = true;
      noticeRows_ = rows_, noticeCols_ = cols_;
    }
    return;
  }
  if (tooSmall_) {
    tooSmall_ = false;
    presenter_.Invalidate();
  }
  Write(presenter_.Frame(kit));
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
  // The line ends, so what is written next on this screen (the shell's prompt after the
  // program) starts on a line of its own.
  Write("\r\n");
  tcsetattr(in_, TCSAFLUSH, &saved_->mode);
}

}  // namespace zelkor
