#include "terminal/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "terminal_fixtures.h"

namespace zelkor {
namespace {

using test::HandlerOf;
using test::Pty;
using test::SameMode;

void Set(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sigaction(sig, &sa, nullptr);
}

void Someone(int) {}
void SomeoneElse(int) {}
void TheirTerminate() { std::abort(); }

// What a child that has stopped or ended wrote: never waits for more.
std::string ReadWritten(int fd) {
  std::string out;
  char buf[256];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Each handler goes back to what was there before, but only while it is still ours: a handler
// that another part of the process installed meanwhile stays, as does their std::terminate.
TEST(TerminalSignals, PutBackRestoresOnlyTheHandlersThatAreStillOurs) {
  Set(SIGUSR1, Someone);
  Set(SIGHUP, SIG_DFL);
  const auto intBefore = HandlerOf(SIGINT), tstpBefore = HandlerOf(SIGTSTP), pipeBefore = HandlerOf(SIGPIPE);
  const std::terminate_handler terminateBefore = std::get_terminate();
  {
    TerminalSignals signals;
    signals.Install();
    for (int sig : {SIGUSR1, SIGINT, SIGTSTP, SIGCONT, SIGWINCH, SIGHUP, SIGTERM})
      EXPECT_NE(HandlerOf(sig), SIG_DFL) << "signal " << sig;
    EXPECT_EQ(HandlerOf(SIGPIPE), SIG_IGN);
    EXPECT_NE(std::get_terminate(), terminateBefore);
    Set(SIGQUIT, SomeoneElse);   // installed by another part of the process
    signals.IgnoreInterrupts();  // a child program runs
    EXPECT_EQ(HandlerOf(SIGINT), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGQUIT), SomeoneElse);
    Set(SIGHUP, SomeoneElse);  // installed by another part of the process
    signals.PutBack();
    EXPECT_EQ(HandlerOf(SIGUSR1), Someone);
    EXPECT_EQ(HandlerOf(SIGINT), intBefore);  // ignored by us around the child: still ours
    EXPECT_EQ(HandlerOf(SIGTSTP), tstpBefore);
    EXPECT_EQ(HandlerOf(SIGPIPE), pipeBefore);
    EXPECT_EQ(HandlerOf(SIGHUP), SomeoneElse);
    EXPECT_EQ(std::get_terminate(), terminateBefore);

    signals.Install();
    std::set_terminate(TheirTerminate);
  }  // put back when it ends
  EXPECT_EQ(std::get_terminate(), TheirTerminate);
  EXPECT_EQ(HandlerOf(SIGUSR1), Someone);
  std::set_terminate(terminateBefore);
  for (int sig : {SIGHUP, SIGQUIT, SIGUSR1}) Set(sig, SIG_DFL);
}

termios RawOf(const termios& cooked) {
  termios raw = cooked;
  cfmakeraw(&raw);
  return raw;
}

// In a child process: takes the terminal (a pseudo-terminal, set raw) as the session does, with
// "ENTER" and "LEAVE" for the bytes, sent to outFd. In a process group of its own with the parent
// outside it, so a stop is not discarded.
void TakeTheTerminal(const Pty& pty, const termios& cooked, int outFd, bool armed) {
  setpgid(0, 0);
  TerminalSignals::SetTerminal(pty.slave, outFd, cooked, RawOf(cooked));
  TerminalSignals::SetSequences("ENTER", "LEAVE");
  static TerminalSignals signals;
  signals.Install();
  const termios raw = RawOf(cooked);
  tcsetattr(pty.slave, TCSAFLUSH, &raw);
  TerminalSignals::Arm(armed);
}

struct Ended {
  int status = 0;
  std::string sent;  // what the handlers sent
};

Ended RaiseInChild(const Pty& pty, const termios& cooked, int sig, bool armed) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    TakeTheTerminal(pty, cooked, out[1], armed);
    raise(sig);
    _exit(0);
  }
  close(out[1]);
  Ended ended;
  waitpid(pid, &ended.status, 0);
  ended.sent = ReadWritten(out[0]);
  close(out[0]);
  return ended;
}

TEST(TerminalSignals, AnEndingSignalGivesTheTerminalBackAndStillEndsTheProcess) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal here";
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.slave, &cooked), 0);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGRTMIN + 3}) {
    const Ended child = RaiseInChild(pty, cooked, sig, true);
    ASSERT_TRUE(WIFSIGNALED(child.status)) << "signal " << sig << ": status " << child.status;
    EXPECT_EQ(WTERMSIG(child.status), sig);
    EXPECT_EQ(child.sent, "LEAVE") << "signal " << sig;
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameMode(after, cooked)) << "signal " << sig;
  }
  // While a child program holds the terminal, the handlers leave it alone.
  const Ended child = RaiseInChild(pty, cooked, SIGTERM, false);
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(child.sent, "");
  tcsetattr(pty.slave, TCSAFLUSH, &cooked);
}

// Ctrl+Z: the terminal goes back before the stop and is taken again, raw, when it continues. A
// stop it cannot see (SIGSTOP), after which a shell sets its own mode, is followed the same way.
TEST(TerminalSignals, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal here";
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.slave, &cooked), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    TakeTheTerminal(pty, cooked, out[1], true);
    raise(SIGTSTP);
    // Continued: the wake-up is there for the input loop.
    pollfd wake{TerminalSignals::WakeFd(), POLLIN, 0};
    [[maybe_unused]] ssize_t n = write(out[1], poll(&wake, 1, 0) == 1 ? " woken" : " asleep", 6);
    raise(SIGSTOP);
    _exit(0);
  }
  close(out[1]);
  auto mode = [&pty] {
    termios now{};
    EXPECT_EQ(tcgetattr(pty.slave, &now), 0);
    return now;
  };
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  EXPECT_EQ(ReadWritten(out[0]), "LEAVE");
  EXPECT_TRUE(SameMode(mode(), cooked));

  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) << "status " << status;
  EXPECT_EQ(ReadWritten(out[0]), "ENTER woken");
  EXPECT_TRUE(SameMode(mode(), RawOf(cooked)));

  tcsetattr(pty.slave, TCSAFLUSH, &cooked);  // the shell's mode while it is stopped
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadWritten(out[0]), "ENTER");
  close(out[0]);
  EXPECT_TRUE(SameMode(mode(), RawOf(cooked)));
  tcsetattr(pty.slave, TCSAFLUSH, &cooked);
}

}  // namespace
}  // namespace zelkor
