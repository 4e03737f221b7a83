// The terminal given back when a signal comes: on every signal whose default action ends the
// process, the program's modes are left and the terminal's own mode set back before it ends; on
// SIGTSTP the same, then the stop, and the terminal taken again when the process continues; a
// resize wakes the input loop. A handler can reach only static storage, so what it sends and
// sets is copied there beforehand.
#pragma once

#include <termios.h>

#include <csignal>
#include <string>
#include <vector>

namespace zelkor {

class TerminalSignals {
 public:
  TerminalSignals() = default;
  ~TerminalSignals() { PutBack(); }
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // The terminal the handlers act on: its descriptors, its own mode and the raw one.
  static void SetTerminal(int inFd, int outFd, const termios& cooked, const termios& raw);
  // The bytes that take the terminal into the program's modes and out of them.
  static void SetSequences(const std::string& enter, const std::string& leave);
  // Whether the terminal is the program's now (set up, and no child program holds it): only
  // then do the handlers touch it.
  static void Arm(bool armed);

  // Installs the handlers, with SIGPIPE ignored (a write to a closed pipe reports EPIPE) and
  // the terminal given back on std::terminate too. Throws ProgramExit when one cannot be
  // installed, with those installed so far put back.
  void Install();
  // Puts back the handlers Install found, for each signal whose handler is still ours; one that
  // another part of the process installed since is left to it.
  void PutBack();
  // Around a child program, which shares the process group: Ctrl+C and Ctrl+\ meant for it are
  // ignored here, then end the program again.
  void IgnoreInterrupts();
  void HeedInterrupts();

  // Readable after a resize or after the process continued: the input loop waits on it too.
  static int WakeFd();
  // Empties it.
  static void DrainWake();

 private:
  struct Replaced {
    int sig;
    struct sigaction found;
    void (*ours)(int);  // what is installed now, while it is ours
  };
  void InstallOne(int sig, void (*handler)(int), int flags);
  void Reinstall(int sig, void (*handler)(int));

  std::vector<Replaced> replaced_;
  bool terminateSet_ = false;
};

}  // namespace zelkor
