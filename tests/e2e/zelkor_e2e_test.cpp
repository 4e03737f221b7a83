// The real binary in a pseudo-terminal, read back through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "base/version.h"
#include "harness.h"

namespace zelkor::e2e {
namespace {

using namespace std::chrono_literals;

// Keys as an xterm sends them.
const std::string kDown = "\x1b[B", kUp = "\x1b[A", kPgDn = "\x1b[6~", kEnter = "\r", kEsc = "\x1b";
const std::string kF1 = "\x1bOP", kF2 = "\x1bOQ", kF3 = "\x1bOR", kF4 = "\x1bOS", kF5 = "\x1b[15~",
                  kF8 = "\x1b[19~", kF9 = "\x1b[20~";

struct Zelkor : ::testing::Test {
  Sandbox box;
  TerminalHarness term;
  void Launch(const std::vector<std::string>& args = {}, const std::string& ini = "",
              const std::vector<std::string>& env = {}) {
    box.File("home/zelkor.ini", "OUTDIR " + box.Path("disk") + "/\n" + ini);
    box.Mkdir("disk");
    term.Start(box.Zelkor(), args, box.Path(), env);
    // The status line is the last of the first screen the terminal receives.
    ASSERT_TRUE(term.WaitForText("Мин. время =")) << term.Screen();
  }
  // Sends a key and waits until the screen shows text.
  void Key(const std::string& key, const std::string& shows) {
    term.Send(key);
    ASSERT_TRUE(term.WaitForText(shows)) << "after a key, waiting for \"" << shows << "\":\n"
                                         << term.Screen();
  }
  // The status line's name field: what the bar is on.
  std::string OnBar() { return term.Row(25).substr(2, 13); }
  bool WaitBar(const std::string& name) {
    return term.WaitUntil([&] { return OnBar().rfind(name, 0) == 0; }, 5s);
  }
  // Sends a move and waits until the bar is on name.
  void MoveTo(const std::string& key, const std::string& name) {
    term.Send(key);
    ASSERT_TRUE(WaitBar(name)) << "after a move, waiting for the bar on \"" << name << "\":\n"
                               << term.Screen();
  }
};

TEST_F(Zelkor, StartUpScreenTextAndColours) {
  box.File("disk/a.txt", "abc");
  Launch({"2:5020/17"});
  EXPECT_EQ(term.Row(1).substr(0, 3), "╒");
  EXPECT_NE(term.Row(1).find(std::string("Zelkor  v.") + kVersion + " by  -Glimsor-"), std::string::npos);
  EXPECT_NE(term.Row(2).find("│ Send To 2:5020/17"), std::string::npos);
  EXPECT_NE(term.Row(7).find("│ ..   "), std::string::npos);
  // The program's own palette reaches the terminal as 24-bit colour.
  EXPECT_EQ(term.Background(1, 25), (Rgb{0, 146, 130}));   // cyan: table entry 3
  EXPECT_EQ(term.Foreground(1, 25), (Rgb{255, 255, 85}));  // yellow keeps the standard colour
  EXPECT_EQ(term.Background(8, 3), (Rgb{0, 0, 210}));      // the listing's blue: entry 1
  EXPECT_EQ(term.Background(25, 1), (Rgb{178, 32, 178}));  // the status line's magenta: entry 5
  EXPECT_EQ(term.Foreground(25, 1), (Rgb{85, 255, 255}));
  EXPECT_TRUE(term.AltScreen());
  EXPECT_FALSE(term.CursorVisible());
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_FALSE(term.AltScreen());
  EXPECT_TRUE(term.CursorVisible());
  EXPECT_FALSE(box.Exists("disk/repack.t-m"));
}

TEST_F(Zelkor, CtrlCEndsWith255AndRestoresTheTerminal) {
  Launch();
  term.Send("\x03");
  EXPECT_EQ(term.WaitExit(), 255);
  EXPECT_FALSE(term.AltScreen());
  EXPECT_TRUE(term.CursorVisible());
  EXPECT_NE(term.Screen().find("^C"), std::string::npos);
}

TEST_F(Zelkor, SigtermRestoresTheTerminal) {
  Launch();
  term.Signal(SIGTERM);
  EXPECT_EQ(term.WaitExit(), 128 + SIGTERM);
  EXPECT_FALSE(term.AltScreen());
  EXPECT_TRUE(term.CursorVisible());
}

TEST_F(Zelkor, AResizeRepaintsAndASmallTerminalIsToldWhatItNeeds) {
  Launch();
  term.Resize(20, 60);
  ASSERT_TRUE(term.WaitForText("Zelkor: нужно окно 80x25, а это 60x20.")) << term.Screen();
  // Cut to the 60 columns there are; the second row may come in a read of its own.
  ASSERT_TRUE(term.WaitUntil([&] {
    return term.Row(2).rfind("Действуют только Esc (выход), Ctrl+C (прервать) и Ctrl+Z (ос", 0) == 0;
  })) << term.Screen();
  term.Send("\x1b[15~");  // F5: nothing happens on a screen not shown
  term.Resize(25, 79);
  ASSERT_TRUE(term.WaitForText("Zelkor: нужно окно 80x25, а это 79x25.")) << term.Screen();
  term.Resize(30, 100);
  ASSERT_TRUE(term.WaitForText("Список файлов")) << term.Screen();
  EXPECT_EQ(term.Screen().find("Не выбраны файлы"), std::string::npos) << "F5 did not act";
  EXPECT_EQ(term.Row(1).substr(0, 3), "╒");
  EXPECT_EQ(term.Row(26), std::string(100, ' '));
}

// Two Escs that come in one read (GNU screen lets a held Esc go with the next key) are one Esc:
// with a filter on it takes the filter away, and Zelkor goes on.
TEST_F(Zelkor, TwoEscsInOneReadAreOneEsc) {
  box.File("disk/a.txt", "a");
  box.File("disk/b.txt", "b");
  Launch();
  term.Send("/b\r");
  ASSERT_TRUE(term.WaitForText("Фильтр: b")) << term.Screen();
  term.Send("\x1b\x1b");
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().find("Фильтр: b") == std::string::npos; }))
      << term.Screen();
  ASSERT_TRUE(term.WaitForText("a.txt")) << term.Screen();
  Key(kF1, "Список клавиш");  // still there, taking keys
  term.Send("q");
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

TEST_F(Zelkor, BrowseIntoADirectoryAndBackPageDownHelpAndEscape) {
  box.Mkdir("disk/SUB");
  for (int i = 0; i < 60; ++i) box.File("disk/SUB/f" + std::to_string(100 + i), "x");
  Launch();
  MoveTo(kDown, "SUB");
  Key(kEnter, box.Path("disk/SUB/"));
  MoveTo(kPgDn, "f159");
  EXPECT_NE(term.Row(23).find("f159"), std::string::npos);
  MoveTo(kUp, "f158");
  MoveTo("\x1b[5~", "..");
  Key(kEnter, box.Path("disk/") + " ");
  ASSERT_TRUE(WaitBar("SUB"));  // the cursor on the directory just left
  Key(kF1, "Список клавиш");
  term.Send(kDown);
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().find("Список клавиш") == std::string::npos; }));
  EXPECT_TRUE(WaitBar("SUB"));  // the key that closed the help did not move
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_FALSE(box.Exists("disk/repack.t-m"));
  EXPECT_FALSE(box.Exists("disk/SUB/repack.t-m"));
}

TEST_F(Zelkor, MarksSurviveSaveClearAndLoad) {
  box.File("disk/a/one.txt", "1");
  box.File("disk/a/two.txt", "22");
  box.File("disk/b/three.txt", "333");
  Launch();
  MoveTo(kDown, "a");
  Key(kEnter, box.Path("disk/a/"));
  // Typed as a person types: each key after the screen answered the last one.
  MoveTo(kDown, "one.txt");
  Key(" ", "1 file(s)=1 ");
  Key(" ", "2 file(s)=3 ");
  MoveTo("\x1b[5~", "..");               // PgUp
  Key(kEnter, box.Path("disk/") + " ");  // back up to disk/
  MoveTo(kDown, "b");
  Key(kEnter, box.Path("disk/b/"));
  MoveTo(kDown, "three.txt");
  Key(" ", "3 file(s)=6 ");
  Key(kF2, "Записано  3  выделенных файл[а/ов]");
  term.Send("x");
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().find("Записано") == std::string::npos; }));
  EXPECT_EQ(box.Read("home/zelkor.dlo"), box.Path("disk/a/one.txt") + "\r\n" + box.Path("disk/a/two.txt") +
                                             "\r\n" + box.Path("disk/b/three.txt") + "\r\n");
  Key(kF8, "0 file(s)=0 ");
  Key(kF4, "Считана запись из 3 файл[а/ов]");
  term.Send("x");
  ASSERT_TRUE(term.WaitForText("3 file(s)=6 "));
  EXPECT_NE(term.Screen().find("three.txt"), std::string::npos);
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

// A list file that is a FIFO: opened by name it would block until something wrote to it. F4
// reports the list file as unreadable at once, and the program goes on to its normal end.
TEST_F(Zelkor, AListFileThatIsAFifoIsAnErrorNotAHang) {
  box.Mkdir("home");
  ASSERT_EQ(mkfifo(box.Path("home/zelkor.dlo").c_str(), 0600), 0);
  Launch();
  Key(kF4, "Файл записи не найден и/или имеет неверный формат");
  term.Send("x");
  EXPECT_EQ(term.WaitExit(), 0);
}

// The stock viewer shows files named like its own options, not its help.
// Names in any script as the terminal shows them: each in its column as spelled (two cells for
// a wide character, composed where a composed form exists, else a mark joined to its letter, a
// stand-in for bytes that do not decode), cut with '~' where it must be, and no column shifted
// by any of them.
TEST_F(Zelkor, NamesAreDrawnAsSpelledAndColumnsStay) {
  struct Shown {
    std::string name, drawn;
  };
  const Shown names[] = {
      {"Müller-café.txt", "Müller-café.txt"},
      {"Łódź-Žluťoučký.txt", "Łódź-Žluťouč~.txt"},
      {"Ωmega.txt", "Ωmega.txt"},
      {"Їжак-ґанок.txt", "Їжак-ґанок.txt"},
      {"日本語日本語日本語.txt", "日本語日本語~.txt"},
      {"Cafe\xcc\x81.txt", "Caf\xc3\xa9.txt"},  // drawn composed
      {"q\xcc\x83.txt", "q\xcc\x83.txt"},       // no composed form: the mark joins its letter
      // A ZWJ family and a heart with U+FE0F: no joiner or selector reaches the terminal, and
      // the columns stay wherever the terminal counts such glyphs otherwise.
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7.txt",
       "\xf0\x9f\x91\xa8\xf0\x9f\x91\xa9\xf0\x9f\x91\xa7.txt"},
      {"\xe2\x9d\xa4\xef\xb8\x8f-love.txt", "\xe2\x9d\xa4-love.txt"},
      {"\xf0\x9f\x98\x80-smile.txt", "\xf0\x9f\x98\x80-smile.txt"},
      {"bad\xff\xfe.txt", "bad\xef\xbf\xbd\xef\xbf\xbd.txt"},
  };
  for (const Shown& n : names) box.File("disk/" + n.name, "x");
  Launch();
  for (const Shown& n : names) {
    int row = 7;
    while (row <= 23 && term.Row(row).find(n.drawn) == std::string::npos) ++row;
    ASSERT_LE(row, 23) << n.drawn << " not listed:\n" << term.Screen();
    EXPECT_EQ(term.Row(row).find(n.drawn), term.Row(row).find("│") + 4) << n.drawn;  // from column 3
    EXPECT_EQ(term.Cell(row, 21), "│") << n.drawn;
    EXPECT_EQ(term.Cell(row, 40), "│") << n.drawn;
  }
  // The bar on the last, a name of 12 cells: the status line's field keeps a blank before the size.
  term.Send(kPgDn);
  ASSERT_TRUE(term.WaitUntil([&] { return term.Row(25).find("\xf0\x9f\x98\x80-smile.txt 1") == 2; }))
      << term.Screen();
  Key(" ", "1 file(s)=1 ");
  EXPECT_EQ(term.Cell(7, 80), "│") << term.Screen();
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

// F9 hands the shell the text as typed: a letter code page 866 lacks makes a name with it.
TEST_F(Zelkor, ACommandTypedWithCafeMakesCafe) {
  Launch();
  Key("\x1b[20~", "Команда :");
  Key("touch café.txt", "Команда : touch café.txt");
  Key(kEnter, "Нажмите любую клавишу");
  struct stat st {};
  EXPECT_EQ(stat(box.Path("disk/café.txt").c_str(), &st), 0);
  term.Send("x");
  ASSERT_TRUE(term.WaitUntil([&] { return term.Row(8).find("│ café.txt ") == 0; })) << term.Screen();
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

TEST_F(Zelkor, TheViewerShowsFilesNamedLikeOptions) {
  box.File("disk/--help", "the file named help\n");
  box.File("disk/-n", "the file named n\n");
  Launch();
  for (const std::string name : {"--help", "-n"}) {
    MoveTo(kDown, name);
    Key(kF3, "the file named " + name.substr(name.find_first_not_of('-')));
    Key("q", "Мин. время =");
  }
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

const char kAttachRecorder[] =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; } >> \"$(dirname \"$0\")/calls.log\"\n";

TEST_F(Zelkor, KeysArrivingTogetherActAsTheSameKeysTypedOneByOne) {
  box.File("disk/a.txt", "a");
  box.File("disk/b.txt", "b");
  box.File("disk/c.txt", "c");
  box.File("disk/d.txt", "d");
  Launch();
  MoveTo(kDown, "a.txt");
  MoveTo("   ", "d.txt");  // three Spaces in one write: each marks its file and moves on
  ASSERT_TRUE(term.WaitForText("3 file(s)=3 ")) << term.Screen();
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

TEST_F(Zelkor, TheTypicalRunSendsThreeFilesAndLeavesTheFlag) {
  box.File("home/attach.exe", kAttachRecorder, true);
  box.File("disk/a.txt", "a");
  box.File("disk/b.txt", "b");
  box.File("disk/c.txt", "c");
  box.Mkdir("flags");
  Launch({"2:5020/17"}, "FLAG_DIR " + box.Path("flags") + "\n");
  MoveTo(kDown, "a.txt");
  Key(" ", "1 file(s)=1 ");
  Key(" ", "2 file(s)=2 ");
  Key(" ", "3 file(s)=3 ");
  term.Send(kF5);
  EXPECT_EQ(term.WaitExit(), 0);
  const std::string tail = "[2:5020/17][T-mail_robot][SysOp]\n";
  EXPECT_EQ(box.Read("home/calls.log"), "[" + box.Path("disk/a.txt") + "]" + tail + "[" +
                                            box.Path("disk/b.txt") + "]" + tail + "[" +
                                            box.Path("disk/c.txt") + "]" + tail);
  EXPECT_TRUE(box.Exists("flags/repack.t-m"));
}

TEST_F(Zelkor, AViewerThatDrawsOnTheTerminalIsFollowedByAWholeRepaint) {
  // The viewer stays until the test has seen what it drew (10 s at most).
  box.File("home/viewer",
           "#!/bin/sh\nprintf '\\033[2J\\033[HVIEWER WAS HERE %s\\n' \"$1\"\n"
           "i=0; while [ ! -e '" +
               box.Path("seen") + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n",
           true);
  box.File("disk/a.txt", "a");
  Launch({}, "VIEWER " + box.Path("home/viewer") + "\n");
  MoveTo(kDown, "a.txt");
  auto body = [&] {  // everything but the clock's row
    const std::string s = term.Screen();
    return s.substr(s.find('\n') + 1);
  };
  const std::string before = body();
  term.Send(kF3);
  ASSERT_TRUE(term.WaitForText("VIEWER WAS HERE a.txt")) << term.Screen();
  box.File("seen", "");
  ASSERT_TRUE(term.WaitUntil([&] { return body() == before; })) << term.Screen();
  EXPECT_TRUE(term.AltScreen());
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

// F9 runs the command as typed, on the normal screen, and its output stays there until a key;
// then the picker comes back with the bar on its entry.
TEST_F(Zelkor, ACommandRunsAsTypedAndItsOutputStaysUntilAKey) {
  box.File("disk/a.txt", "a");
  Launch();
  MoveTo(kDown, "a.txt");
  Key(kF9, "Команда :");
  term.Send("echo shown here; ls > list.txt");
  Key(kEnter, "Нажмите любую клавишу");
  EXPECT_FALSE(term.AltScreen());
  EXPECT_NE(term.Screen().find("shown here"), std::string::npos) << term.Screen();
  EXPECT_NE(box.Read("disk/list.txt").find("a.txt"), std::string::npos);
  term.Send("x");
  ASSERT_TRUE(term.WaitUntil([&] {
    return term.AltScreen() && term.Screen().find("Мин. время =") != std::string::npos;
  })) << term.Screen();
  EXPECT_TRUE(WaitBar("a.txt"));
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

TEST_F(Zelkor, ABadSettingsLineIsShownForASecondThenStartUpGoesOn) {
  box.Mkdir("disk/files");
  box.File("home/zelkor.ini", "OUTDIR " + box.Path("disk/files") + "\nBOGUS 1\n");
  const auto start = std::chrono::steady_clock::now();
  term.Start(box.Zelkor(), {}, box.Path());
  ASSERT_TRUE(term.WaitForText("Неверный параметр в 2 строке zelkor.ini")) << term.Screen();
  ASSERT_TRUE(term.WaitForText("Список файлов"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_NE(term.Screen().find(box.Path("disk/files/")), std::string::npos);  // OUTDIR opened
  EXPECT_EQ(term.Screen().find("Неверный параметр"), std::string::npos);
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

// Mouse reports as an xterm sends them in SGR form: button, column, row; M pressed, m released.
std::string SgrReport(int button, int row, int col, char final) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row) + final;
}
std::string SgrClick(int row, int col) { return SgrReport(0, row, col, 'M') + SgrReport(0, row, col, 'm'); }

TEST_F(Zelkor, MouseClickWheelAndDoubleClick) {
  box.File("disk/sub/inner.txt", "x");
  for (int i = 1; i <= 9; ++i) box.File("disk/f0" + std::to_string(i), "x");
  Launch();
  EXPECT_NE(term.Output().find("\x1b[?1000h"), std::string::npos);
  EXPECT_NE(term.Output().find("\x1b[?1006h"), std::string::npos);
  // "..", sub, f01, ...: the third entry stands on row 9.
  term.Send(SgrClick(9, 3));
  ASSERT_TRUE(WaitBar("f01")) << term.Screen();
  term.Send(SgrReport(65, 12, 10, 'M'));  // the wheel, towards the user
  ASSERT_TRUE(WaitBar("f04")) << term.Screen();
  term.Send(SgrClick(8, 5) + SgrClick(8, 5));  // sub
  ASSERT_TRUE(term.WaitForText(box.Path("disk/sub/"))) << term.Screen();
  EXPECT_NE(term.Row(8).find("inner.txt"), std::string::npos);
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_NE(term.Output().rfind("\x1b[?1000l"), std::string::npos);
  EXPECT_GT(term.Output().rfind("\x1b[?1000l"), term.Output().rfind("\x1b[?1000h"));
}

TEST_F(Zelkor, MouseOffSwitchesNoMouseModeOn) {
  box.File("disk/a.txt", "abc");
  Launch({}, "MOUSE OFF\n");
  term.Send(kDown);
  ASSERT_TRUE(WaitBar("a.txt")) << term.Screen();
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
  for (const char* mode : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h", "\x1b[?1003h", "\x1b[?9h"})
    EXPECT_EQ(term.Output().find(mode), std::string::npos) << mode + 1;
}

int RunPlain(const std::string& command, std::string& out) {
  FILE* p = popen(command.c_str(), "r");
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ZelkorOutsideATerminal, SaysSoAndExits1HelpAndVersionAnswer) {
  std::string out;
  // The language each run asks for, whatever the caller's LC_ALL, LC_MESSAGES and LANGUAGE.
  const std::string own = "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE ";
  const std::string zelkor = own + "LANG=C.UTF-8 " + ZELKOR_BINARY;
  EXPECT_EQ(RunPlain(zelkor + " </dev/null 2>&1", out), 1);
  EXPECT_NE(out.find("zelkor: нужен терминал"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunPlain(own + "LANG=en_US.UTF-8 " + std::string(ZELKOR_BINARY) + " </dev/null 2>&1", out), 1);
  EXPECT_NE(out.find("zelkor: needs a terminal"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunPlain(std::string(ZELKOR_BINARY) + " --version </dev/null", out), 0);
  EXPECT_EQ(out, std::string("zelkor ") + kVersion + "\n");
  out.clear();
  EXPECT_EQ(RunPlain(zelkor + " --help </dev/null", out), 0);
  EXPECT_NE(out.find("Использование: zelkor [АДРЕС]"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(
      RunPlain(own + "LANG=ru_RU.UTF-8 LANGUAGE=en " + std::string(ZELKOR_BINARY) + " --help </dev/null",
               out),
      0);
  EXPECT_NE(out.find("Usage: zelkor [ADDRESS]"), std::string::npos) << out;
  // In the locale's charset, as the screen is.
  out.clear();
  EXPECT_EQ(RunPlain("LC_ALL=ru_RU.KOI8-R " + std::string(ZELKOR_BINARY) +
                         " --help </dev/null | iconv -f KOI8-R -t UTF-8",
                     out),
            0);
  EXPECT_NE(out.find("Использование: zelkor [АДРЕС]\nПолноэкранная отправка"), std::string::npos) << out;
  // Any other word that starts with '-' is no address: the usage, and exit 2, before the screen.
  for (const char* option : {"--bogus", "--versoin", "-v", "-"}) {
    out.clear();
    EXPECT_EQ(RunPlain(zelkor + " " + option + " 2>&1 </dev/null", out), 2) << option;
    EXPECT_NE(
        out.find(std::string("zelkor: нет такого параметра: ") + option + "\nИспользование: zelkor [АДРЕС]"),
        std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace zelkor::e2e

namespace zelkor::e2e {
namespace {

// A stop, asked for by stop, gives the terminal back; SIGCONT (fg) takes it again and repaints.
void StopAndContinue(Zelkor& z, const std::function<void()>& stop) {
  Sandbox& box = z.box;
  TerminalHarness& term = z.term;
  box.File("disk/a.txt", "a");
  box.File("disk/b.txt", "b");
  z.Launch();
  z.MoveTo(kDown, "a.txt");
  stop();
  ASSERT_TRUE(term.WaitUntil([&] { return term.Stopped() && !term.AltScreen(); })) << term.Screen();
  term.WaitUntil([] { return false; }, 100ms);  // whatever else it wrote
  EXPECT_TRUE(term.InOriginalMode());
  EXPECT_TRUE(term.CursorVisible());
  EXPECT_EQ(term.Screen().find("Мин. время"), std::string::npos);  // the normal screen
  term.Signal(SIGCONT);
  ASSERT_TRUE(term.WaitUntil([&] {
    return term.AltScreen() && term.Row(1).rfind("╒", 0) == 0 &&
           term.Screen().find("Мин. время =") != std::string::npos;
  })) << term.Screen();
  EXPECT_FALSE(term.InOriginalMode());
  EXPECT_FALSE(term.CursorVisible());
  EXPECT_TRUE(z.WaitBar("a.txt"));
  z.MoveTo(kDown, "b.txt");  // raw mode again: Down is a key, not an echoed ^[[B
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

TEST_F(Zelkor, StopGivesTheTerminalBackAndContinueTakesItAgainWithAWholeRepaint) {
  StopAndContinue(*this, [&] { term.Signal(SIGTSTP); });  // kill -TSTP from another shell
}

TEST_F(Zelkor, CtrlZStopsAsKillTstpDoes) {
  StopAndContinue(*this, [&] { term.Send("\x1a"); });
}

TEST_F(Zelkor, SigpipeIsIgnored) {
  box.File("disk/a.txt", "a");
  Launch();
  term.Signal(SIGPIPE);
  MoveTo(kDown, "a.txt");
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
}

// Every signal whose default ends the program leaves the terminal as it was found first.
TEST(ZelkorSignals, EachEndingSignalLeavesTheTerminalAsFound) {
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGHUP, SIGTERM}) {
    Sandbox box;
    TerminalHarness term;
    box.File("home/zelkor.ini", "OUTDIR " + box.Path("disk") + "/\n");
    box.Mkdir("disk");
    term.Start(box.Zelkor(), {}, box.Path());
    ASSERT_TRUE(term.WaitForText("Мин. время =")) << sig;
    term.Signal(sig);
    EXPECT_EQ(term.WaitExit(), 128 + sig) << sig;
    EXPECT_FALSE(term.AltScreen()) << sig;
    EXPECT_TRUE(term.CursorVisible()) << sig;
    EXPECT_TRUE(term.InOriginalMode()) << sig;
  }
}

// A terminal without an alternate screen (GNU screen's default) keeps no frame after the end.
TEST_F(Zelkor, NoFrameStaysOnATerminalWithoutAnAlternateScreen) {
  term.WithoutAltScreen();
  Launch();
  term.Send(kEsc);
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_EQ(term.Screen().find("Мин. время"), std::string::npos) << term.Screen();
  EXPECT_EQ(term.Screen().find("╒"), std::string::npos) << term.Screen();
}

}  // namespace
}  // namespace zelkor::e2e
