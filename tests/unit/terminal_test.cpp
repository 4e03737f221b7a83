#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/locale_charset.h"
#include "screen/screen_kit.h"
#include "terminal/terminfo.h"
#include "terminal_fixtures.h"

namespace zelkor {
namespace {

using test::HandlerOf;
using test::Pty;
using test::SameMode;

TEST(TerminalSetUp, ADescriptorThatIsNotATerminalGetsAClearErrorAndNothingIsTouched) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal here";
  int notATerminal[2];
  ASSERT_EQ(pipe(notATerminal), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  const auto intBefore = HandlerOf(SIGINT), tstpBefore = HandlerOf(SIGTSTP);
  {
    TerminalSession session(notATerminal[0], pty.slave, LocaleCodeset());
    try {
      session.Start();
      ADD_FAILURE() << "the set-up on a pipe succeeded";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 1);
      EXPECT_NE(e.message.find("не удалось прочитать режим терминала: Неподходящий для устройства ioctl"),
                std::string::npos)
          << e.message;
    }
  }  // the session ends here: it must not set back a mode it never read
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(SameMode(before, after));
  EXPECT_EQ(pty.Output(), "");  // not one byte reached the terminal
  EXPECT_EQ(HandlerOf(SIGINT), intBefore);
  EXPECT_EQ(HandlerOf(SIGTSTP), tstpBefore);
  close(notATerminal[0]);
  close(notATerminal[1]);
}

TEST(TerminalSetUp, RestoreGivesBackTheModeAndTheHandlersThatWereFound) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal here";
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  const auto intBefore = HandlerOf(SIGINT), pipeBefore = HandlerOf(SIGPIPE);
  TerminalSession session(pty.slave, pty.slave, LocaleCodeset());
  session.Start();
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(HandlerOf(SIGPIPE), SIG_IGN);
  const std::string entered = pty.Output();
  EXPECT_NE(entered.find("\x1b[?1049h"), std::string::npos);
  session.Restore();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(SameMode(before, after));
  EXPECT_EQ(HandlerOf(SIGINT), intBefore);
  EXPECT_EQ(HandlerOf(SIGPIPE), pipeBefore);
  const std::string left = pty.Output();
  // The screen is cleared before the alternate screen is left: a terminal without one keeps no frame.
  ASSERT_NE(left.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(left.find("\x1b[2J"), left.find("\x1b[?1049l"));
}

// The idle wait ends when the listed directory's watch has word, with nothing typed taken for
// it; keys typed meanwhile are still read, and a watch that has word never makes a wait spin.
TEST(TerminalInput, TheWatchEndsTheIdleWaitAndKeysStillCome) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal here";
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  TerminalSession session(pty.slave, pty.slave, LocaleCodeset());
  session.Start();
  KeyQueue queue;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(write(wake[1], "x", 1), 1);
  session.FetchOrWake(queue, 20000, wake[0]);  // the word is there: no wait
  EXPECT_TRUE(queue.Empty());
  ASSERT_EQ(write(pty.master, "a", 1), 1);
  session.FetchOrWake(queue, 20000, wake[0]);  // still there, and a key beside it
  char32_t typed;
  EXPECT_EQ(queue.Pop(typed), 0x1E61);
  session.Fetch(queue, 0);  // without the watch, nothing typed: no wait either
  EXPECT_TRUE(queue.Empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a wait was not ended";
  session.Restore();
  close(wake[0]);
  close(wake[1]);
}

// A stand-in for the system's clock: its time moves only when it is slept on.
class SteppedTime : public TimeSource {
 public:
  explicit SteppedTime(long long ns) : ns_(ns) {}
  long long NanosecondsSinceEpoch() override { return ns_; }
  void SleepMs(int ms) override { ns_ += ms * 1000000LL; }

 private:
  long long ns_;
};

// The time of day and the idle wait read one source: right after the wait for the next second,
// the time of day shows that second, wherever in its second the wait began; midnight goes round.
TEST(SystemClock, AfterWaitingForTheNextSecondTheTimeOfDayShowsIt) {
  constexpr long long kSecond = 1000000000;
  const long long base = 1781000000;  // a day in 2026, its local time of day read below
  SteppedTime atBase(base * kSecond);
  const long long midnight = base - SystemClock(atBase).SecondsSinceMidnight() + 86400;
  for (const long long second : {base, base + 1, midnight - 1})
    for (const long long into :
         {0LL, 1LL, 999999LL, 1000000LL, 500000000LL, 998999999LL, 999000000LL, kSecond - 1}) {
      SteppedTime time(second * kSecond + into);
      SystemClock clock(time);
      const int before = clock.SecondsSinceMidnight();
      const int toNext = clock.MsToNextSecond();
      EXPECT_GE(toNext, 1);
      EXPECT_LE(toNext, 1000);
      clock.SleepMs(toNext);
      EXPECT_EQ(clock.SecondsSinceMidnight(), (before + 1) % 86400) << second << " s " << into << " ns";
      clock.SleepMs(clock.MsToNextSecond() - 1);  // a millisecond short of the next second
      EXPECT_EQ(clock.SecondsSinceMidnight(), (before + 1) % 86400) << second << " s " << into << " ns";
    }
}

// The real clock's time of day and idle wait, as the program uses them.
TEST(SystemClock, TheRealClockGivesATimeOfDayAndAWaitWithinASecond) {
  SystemClock clock;
  EXPECT_GE(clock.SecondsSinceMidnight(), 0);
  EXPECT_LT(clock.SecondsSinceMidnight(), 86400);
  EXPECT_GE(clock.MsToNextSecond(), 1);
  EXPECT_LE(clock.MsToNextSecond(), 1000);
}

}  // namespace
}  // namespace zelkor

namespace zelkor {
namespace {

using EnvironmentTable = std::vector<std::pair<const char*, const char*>>;

// An environment of these variables alone.
Environment TableEnvironment(const EnvironmentTable& table) {
  return [&table](const char* name) -> const char* {
    for (const auto& [key, value] : table)
      if (std::strcmp(key, name) == 0) return value;
    return nullptr;
  };
}

// What the environment says decides, with no question to the terminal, whether REP goes out
// and whether the colours are the 16 ANSI ones: a terminal named by its own variables repeats,
// TERM alone (xterm-256color set by hand in a tmux pane, after sudo, env -i or ssh) does not;
// tmux before 3.5 and GNU screen never.
TEST(TerminalEnvironment, RepeatOnlyWhereKnownAndSixteenColoursUnderScreen) {
  struct Case {
    const char* what;
    EnvironmentTable env;
    bool repeats, screen;
  };
  const Case cases[] = {
      {"xterm", {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, true, false},
      {"a VTE terminal", {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}}, true, false},
      {"a VTE before REP", {{"TERM", "xterm-256color"}, {"VTE_VERSION", "5002"}}, false, false},
      {"kitty", {{"TERM", "xterm-kitty"}}, true, false},
      {"kitty, TERM set by hand", {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, true, false},
      {"alacritty", {{"TERM", "alacritty"}}, true, false},
      {"foot", {{"TERM", "foot"}}, true, false},
      {"st", {{"TERM", "st-256color"}}, false, false},
      {"urxvt", {{"TERM", "rxvt-unicode-256color"}}, false, false},
      {"TERM alone: env -i, sudo, ssh", {{"TERM", "xterm-256color"}}, false, false},
      {"tmux 3.3a",
       {{"TERM", "xterm-256color"},
        {"TMUX", "/tmp/t,1,0"},
        {"TERM_PROGRAM", "tmux"},
        {"TERM_PROGRAM_VERSION", "3.3a"},
        {"XTERM_VERSION", "XTerm(379)"}},
       false,
       false},
      {"tmux 3.3a, TMUX unset",
       {{"TERM", "xterm-256color"},
        {"TERM_PROGRAM", "tmux"},
        {"TERM_PROGRAM_VERSION", "3.3a"},
        {"XTERM_VERSION", "XTerm(379)"}},
       false,
       false},
      {"tmux 3.3a, TMUX and TERM_PROGRAM unset",
       {{"TERM", "xterm-256color"}, {"TMUX_PANE", "%0"}, {"XTERM_VERSION", "XTerm(379)"}},
       false,
       false},
      {"tmux 3.5a",
       {{"TERM", "tmux-256color"},
        {"TMUX", "/tmp/t,1,0"},
        {"TERM_PROGRAM", "tmux"},
        {"TERM_PROGRAM_VERSION", "3.5a"}},
       true,
       false},
      {"tmux with its default TERM", {{"TERM", "screen"}, {"TMUX", "/tmp/t,1,0"}}, false, false},
      {"GNU screen",
       {{"TERM", "screen-256color"}, {"STY", "1.pts-0"}, {"XTERM_VERSION", "XTerm(379)"}},
       false,
       true},
      {"GNU screen, STY lost to sudo", {{"TERM", "screen.xterm-256color"}}, false, true},
      {"GNU screen, TERM set by hand", {{"TERM", "xterm-256color"}, {"STY", "1.pts-0"}}, false, true},
  };
  for (const Case& c : cases) {
    const Environment env = TableEnvironment(c.env);
    EXPECT_EQ(KnownToRepeat(env), c.repeats) << c.what;
    EXPECT_EQ(UnderGnuScreen(env), c.screen) << c.what;
  }
}

// A skin tone joins its pictograph where the terminal is known to draw them as one cluster, and
// never inside a multiplexer, which lays the cells out itself.
TEST(TerminalEnvironment, SkinTonesJoinOnlyInTerminalsKnownToJoinThem) {
  struct Case {
    const char* what;
    EnvironmentTable env;
    bool joins;
  };
  const Case cases[] = {
      {"kitty", {{"TERM", "xterm-kitty"}, {"KITTY_WINDOW_ID", "1"}}, true},
      {"kitty, TERM set by hand", {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, true},
      {"WezTerm", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}}, true},
      {"xterm", {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, false},
      {"tmux inside kitty", {{"TERM", "tmux-256color"}, {"TMUX", "/t,1,0"}, {"KITTY_WINDOW_ID", "1"}}, false},
      {"screen inside kitty", {{"TERM", "screen"}, {"STY", "1.x"}, {"KITTY_WINDOW_ID", "1"}}, false},
      {"TERM alone", {{"TERM", "xterm-256color"}}, false},
  };
  for (const Case& c : cases) {
    const Environment env = TableEnvironment(c.env);
    EXPECT_EQ(JoinsModifiers(env), c.joins) << c.what;
  }
}

}  // namespace
}  // namespace zelkor
