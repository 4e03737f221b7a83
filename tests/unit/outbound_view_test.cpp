#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/unicode_text.h"
#include "screen/keystrokes.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

// Alt+O lists through attach.exe --list, and Del goes through attach.exe --remove, beside the
// program: attach.exe decides what of the queue is the user's to see and change.
void WithAttach(TestProgram& p, const std::string& attach = ATTACH_BINARY) {
  p.tree.Mkdir("home");
  std::filesystem::copy_file(attach, p.tree.Path("home/attach.exe"));
}

struct OutboundView : ::testing::Test {
  TestProgram t;
  OutboundView() {
    WithAttach(t);
    t.tree.File("home/attach.ini", "OUTBOUND " + t.tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
    t.tree.File("disk/a.txt", "aaa");
    t.tree.File("disk/b.txt", "bbbbbb");
    t.tree.File("outb/139c0011.flo", F("a.txt") + "\n^" + F("gone.txt") + "\n" + F("b.txt") + "\n");
    t.tree.File("outb/139c0011.hlo", F("b.txt") + "\n");
    t.tree.File("outb/00010002.flo", F("a.txt") + "\n");
  }
  std::string F(const std::string& name) { return t.tree.Path("disk/" + name); }
};

TEST_F(OutboundView, ShowsTheDestinationsQueueAndDelTakesTheLineUnderTheBarOut) {
  t.console.Type({kKeyAltO, kKeyDown, kKeyDel, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run({"2:5020/17"}), 0);
  EXPECT_TRUE(t.console.Showed("Очередь: 2:5020/17"));
  EXPECT_TRUE(t.console.Showed("normal    3          " + F("a.txt")));
  EXPECT_TRUE(t.console.Showed("normal    нет файла  (чей?) ^" + F("gone.txt")));
  EXPECT_TRUE(t.console.Showed("hold      6          " + F("b.txt")));
  EXPECT_TRUE(t.console.Showed("Файлов: 4, байт: 15"));
  EXPECT_FALSE(t.console.Showed("1:1/2")) << "another node's queue";
  EXPECT_TRUE(t.console.Showed("Файлов: 3, байт: 15"));
  // Marked as binkd marks a line sent, in place: the flow file keeps its owner, group and mode.
  EXPECT_EQ(t.tree.Read("outb/139c0011.flo"), F("a.txt") + "\n~" + F("gone.txt") + "\n" + F("b.txt") + "\n");
}

// A queued name is drawn as the file system spells it: a letter code page 866 lacks stays itself,
// a double-width character takes two cells, and a path cut at the front never runs into the frame.
TEST_F(OutboundView, QueuedNamesAreDrawnAsSpelledCellByCell) {
  struct Case {
    std::string name, drawn;  // drawn: the path's end from where its line shows it
    bool cut;                 // the path cut at the front: it starts the line's path column
  };
  const std::string wide = "日本語日本語日本語日本語日本語日本語日本語日本語日本語日本語.txt";  // 64 cells
  for (const Case& c : std::vector<Case>{
           {"Müller-café.txt", "Müller-café.txt", false},
           {"日本語.txt", "日本語.txt", false},
           // 53 cells for the path: ".." and 51 more, a half character left out.
           {wide, "..本語日本語日本語日本語日本語日本語日本語日本語.txt", true},
       }) {
    SCOPED_TRACE(c.name);
    TestProgram p;
    WithAttach(p);
    p.tree.File("home/attach.ini", "OUTBOUND " + p.tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
    p.tree.File("disk/" + c.name, "x");
    p.tree.File("outb/139c0011.flo", p.tree.Path("disk/" + c.name) + "\n");
    constexpr int kRow = 5, kPathCol = 25, kFrameCol = 79;  // the first line; its path column
    std::vector<Cell> row;                                  // as the pop-up showed it
    p.console.onShow = [&](const ScreenKit& kit) {
      if (kit.TextAt(kRow, 4, 21) != "normal    1          ") return;
      row.assign(&kit.At(kRow, 1), &kit.At(kRow, kScreenCols) + 1);
    };
    p.Start({"2:5020/17"});
    p.Keys({kKeyAltO, kKeyEsc});
    ASSERT_FALSE(row.empty());
    int col = kPathCol + (c.cut ? 0 : static_cast<int>(p.tree.Path("disk/").size()));
    for (size_t at = 0; at < c.drawn.size();) {
      char32_t ch;
      at += DecodeUtf8(c.drawn, at, ch);
      EXPECT_EQ(row[col - 1].ch, ch) << "column " << col;
      const int width = CellWidth(ch);
      for (int half = 1; half < width; ++half) EXPECT_EQ(row[col + half - 1].ch, kWideRight);
      col += width;
    }
    for (; col < kFrameCol; ++col) EXPECT_EQ(row[col - 1].ch, U' ') << "column " << col;
    EXPECT_EQ(row[kFrameCol - 1].ch, U'│') << "the frame stays";
  }
}

// Sizes of nine digits and more keep to the size column, in units of 1024 with one decimal as
// the status line shows them, so the paths after them stay in their column.
TEST_F(OutboundView, LargeSizesKeepToTheirColumn) {
  struct Case {
    uint64_t size;
    std::string shown;  // the size column, ten cells and a blank
  };
  for (const Case& c : std::vector<Case>{
           {99999999, "99999999   "},
           {100000000, "95.3М      "},
           {9999999999, "9.3Г       "},
           {12345678901, "11.4Г      "},
           {uint64_t{5} << 40, "5.0Т       "},
       }) {
    SCOPED_TRACE(c.size);
    TestProgram p;
    WithAttach(p);
    p.tree.File("home/attach.ini", "OUTBOUND " + p.tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
    p.tree.File("disk/big.bin");
    ASSERT_EQ(truncate(p.tree.Path("disk/big.bin").c_str(), static_cast<off_t>(c.size)), 0);
    p.tree.File("outb/139c0011.flo", p.tree.Path("disk/big.bin") + "\n");
    p.console.Type({kKeyAltO, kKeyEsc, kKeyEsc});
    EXPECT_EQ(p.Run({"2:5020/17"}), 0);
    EXPECT_TRUE(p.console.Showed("normal    " + c.shown + p.tree.Path("disk/big.bin"))) << c.shown;
  }
}

// A flow file that cannot be read is named on the row above the keys, with the reason in the
// screen's words, never in the system's English.
TEST_F(OutboundView, AFlowFileThatCannotBeReadIsSaidInRussian) {
  struct Case {
    std::string outbound, flowFile, reason;
    bool directory;
  };
  const std::string deep = "outb-" + std::string(70, 'd');  // the path cut at its front, the reason whole
  for (const Case& c : std::vector<Case>{
           {"outb", "outb/139c0011.dlo", "139c0011.dlo: не обычный файл", true},
           {deep, deep + "/139c0011.dlo", "139c0011.dlo: не обычный файл", true},
       }) {
    SCOPED_TRACE(c.flowFile);
    TestProgram p;
    WithAttach(p);
    p.tree.File("home/attach.ini", "OUTBOUND " + p.tree.Path(c.outbound) + "\nZONE 2\nBUSY_WAIT 0\n");
    p.tree.File(c.outbound + "/139c0011.flo", "/srv/a.txt\n");
    if (c.directory) {
      p.tree.Mkdir(c.flowFile);
    } else {
      p.tree.File(c.flowFile);
      ASSERT_EQ(truncate(p.tree.Path(c.flowFile).c_str(), off_t{5} << 20), 0);
    }
    p.console.Type({kKeyAltO, kKeyEsc, kKeyEsc});
    EXPECT_EQ(p.Run({"2:5020/17"}), 0);
    EXPECT_TRUE(p.console.Showed("  Не прочитан: ")) << c.reason;
    EXPECT_TRUE(p.console.Showed(c.reason)) << c.reason;
    EXPECT_TRUE(p.console.Showed("  Файлов: 1, байт: 0 "))
        << "the totals on the row below, one unread said once";
    for (const char* english : {"regular", "larger", "flow file"})
      EXPECT_FALSE(p.console.Showed(english)) << english;
  }
}

// What an ordinary user may not read: a flow file closed to him is named with the reason in
// Russian; a queued file in a directory closed to him has its size shown as "?" (and whose it
// is cannot be told).
TEST(OutboundViewAsUser, WhatTheUserMayNotReadIsSaidSo) {
  // The build may lie where the ordinary user cannot go (under /root): attach.exe from a copy that
  // he can read.
  const TempTree bin{geteuid() == 0 ? "/tmp" : fs::temp_directory_path()};
  chmod(bin.Path().c_str(), 0755);
  fs::copy_file(ATTACH_BINARY, bin.Path("attach.exe"));
  EXPECT_TRUE(AsOrdinaryUser([&bin] {
    TestProgram p;
    WithAttach(p, bin.Path("attach.exe"));
    p.tree.File("home/attach.ini", "OUTBOUND " + p.tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
    p.tree.File("closed/secret.txt", "x");
    p.tree.File("outb/139c0011.flo", p.tree.Path("closed/secret.txt") + "\n");
    p.tree.File("outb/139c0011.hlo", "/srv/b.txt\n");
    if (chmod(p.tree.Path("closed").c_str(), 0) != 0 ||
        chmod(p.tree.Path("outb/139c0011.hlo").c_str(), 0) != 0)
      return false;
    p.console.Type({kKeyAltO, kKeyEsc, kKeyEsc});
    const bool ran = p.Run({"2:5020/17"}) == 0;
    return ran && p.console.Showed("139c0011.hlo: нет прав на чтение") &&
           p.console.Showed("normal    ?          (чей?) " + p.tree.Path("closed/secret.txt"));
  }));
}

TEST_F(OutboundView, WithoutAnAddressEveryNodeIsShown) {
  // A point's address of 19 characters still keeps a blank before the flavour; a file another
  // user owns is marked so.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  t.tree.File("outb/7fff7fff.pnt/00007fff.flo", F("b.txt") + "\n");
  ASSERT_EQ(chown(F("b.txt").c_str(), 1234, 1234), 0);
  t.console.Type({kKeyAltO, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("Очередь: все узлы"));
  EXPECT_TRUE(t.console.Showed("2:1/2            normal    3          " + F("a.txt")));
  EXPECT_TRUE(t.console.Showed("2:5020/17        hold      6          (чужой) ..")) << "cut at the front";
  EXPECT_TRUE(t.console.Showed("2:32767/32767.32767 normal    6          (чужой) .."));
}

TEST_F(OutboundView, DelInAnEmptyQueueDoesNothingAndAFailingAttachIsSaid) {
  t.tree.File("outb/139c0011.flo", "");
  t.tree.File("outb/139c0011.hlo", "");
  t.console.Type({kKeyAltO, kKeyDel, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run({"2:5020/17"}), 0);
  EXPECT_TRUE(t.console.Showed("Очередь пуста"));
  EXPECT_FALSE(t.console.Showed("Файл не убран"));

  TestProgram p;
  p.tree.File("home/attach.ini", "OUTBOUND " + p.tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
  p.tree.File("outb/139c0011.flo", "/srv/a.txt\n");
  // An attach.exe that lists the line and cannot take it out.
  p.tree.File(
      "home/attach.exe",
      "#!/bin/sh\n[ \"$1\" = --list ] && printf '2:5020/17\\tnormal\\t5\\tyours\\t/srv/a.txt\\n' && exit 0\n"
      "echo 'attach.exe: cannot write it' >&2; exit 6\n");
  chmod(p.tree.Path("home/attach.exe").c_str(), 0755);
  p.console.Type({kKeyAltO, kKeyDel, kKeyEnter, kKeyEsc, kKeyEsc});
  EXPECT_EQ(p.Run({"2:5020/17"}), 0);
  EXPECT_TRUE(p.console.Showed("Файл не убран из очереди:"));
  EXPECT_TRUE(p.console.Showed("cannot write it"));
  EXPECT_EQ(p.tree.Read("outb/139c0011.flo"), "/srv/a.txt\n");
  // None beside the program: the queue cannot be read, and that is said.
  TestProgram none;
  none.tree.File("home/attach.ini", "OUTBOUND " + none.tree.Path("outb") + "\nZONE 2\n");
  none.console.Type({kKeyAltO, kKeyEnter, kKeyEsc});
  EXPECT_EQ(none.Run({"2:5020/17"}), 0);
  EXPECT_TRUE(none.console.Showed("Очередь не прочитана:"));
}

TEST_F(OutboundView, ABusyNodeIsReportedAndNothingChanges) {
  t.tree.File("outb/139c0011.bsy", "1\n");
  t.console.Type({kKeyAltO, kKeyDel, kKeyEnter, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run({"2:5020/17"}), 0);
  EXPECT_TRUE(t.console.Showed("Узел занят: очередь не изменена"));
  EXPECT_EQ(t.tree.Read("outb/139c0011.flo"), F("a.txt") + "\n^" + F("gone.txt") + "\n" + F("b.txt") + "\n");
}

TEST_F(OutboundView, AnOutboundThatCannotBeFoundIsSaid) {
  t.tree.File("home/attach.ini", "ZONE 2\nBINKD " + t.tree.Path("no-binkd.cfg") + "\n");
  t.console.Type({kKeyAltO, kKeyEnter, kKeyEsc});
  EXPECT_EQ(t.Run({"2:5020/17"}), 0);
  EXPECT_TRUE(t.console.Showed("Очередь не прочитана:"));
}

TEST_F(OutboundView, MarkedFilesQueuedAlreadyAreMarkedAndDelTakesTheMarkAway) {
  t.tree.File("outb/139c0011.flo",
              F("a.txt") + "\n" + F("z.txt") + "\n" + F("y.txt") + "\n");  // out of order
  t.Start({"2:5020/17"});
  t.Keys({kKeyDown, kKeySpace, kKeySpace});  // a.txt (queued as normal), b.txt (queued as hold)
  // "Выбранные файлы": the check mark in the window's first column, the path in another colour.
  EXPECT_EQ(t.Text(7, 42, 1), "√");
  EXPECT_EQ(t.Attr(7, 43), 0x1A);
  EXPECT_EQ(t.Text(8, 42, 1), "√");
  t.tree.File("outb/139c0011.hlo", "");  // b.txt no longer waits
  t.Keys({kKeyAltO, kKeyDel, kKeyEsc});  // a.txt, the first line, taken out
  EXPECT_EQ(t.Text(7, 42, 1), " ");
  EXPECT_EQ(t.Attr(7, 43), 0x1E);
  EXPECT_EQ(t.Text(8, 42, 1), " ");
}

// Where attach.exe has the mailer's identity, a sysop's view is his own lines and how many of
// others' each node has: shown as a row of their own, which Del leaves alone. --list's words are
// read in the language both programs speak, and in Russian from an attach.exe that answers so.
TEST(OutboundViewOfOthers, OthersLinesAreCountedAndDelLeavesThem) {
  struct Case {
    const char* name;
    bool english;                // the program's language
    const char *yours, *others;  // the words the attach.exe writes
    const char *row, *footer;    // what the screen shows
  };
  const Case cases[] = {
      {"Russian", false, "ваш", "чужих", "(файлов других пользователей: 4)", "Файлов: 1, байт: 3; чужих: 5"},
      {"English", true, "yours", "others", "(other users' files: 4)", "Files: 1, bytes: 3; others': 5"},
      {"English over a Russian attach.exe", true, "ваш", "чужих", "(other users' files: 4)",
       "Files: 1, bytes: 3; others': 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<InLanguage> english;
    if (c.english) english.emplace(Language::kEnglish);
    TestProgram p;
    p.tree.File("home/attach.exe", "#!/bin/sh\necho \"$*\" >>" + p.tree.Path("calls") +
                                       "\n[ \"$1\" = --list ] || exit 0\n"
                                       "printf '2:5020/17\\tnormal\\t3\\t" +
                                       c.yours +
                                       "\\t^/s/1000/2.5020.17.0/a.txt\\n"
                                       "2:5020/17\\t-\\t-\\t" +
                                       c.others + "\\t4\\n2:5020/18\\t-\\t-\\t" + c.others + "\\t1\\n'\n");
    chmod(p.tree.Path("home/attach.exe").c_str(), 0755);
    p.console.Type({kKeyAltO, kKeyDown, kKeyDel, kKeyEsc, kKeyEsc});
    EXPECT_EQ(p.Run(), 0);
    EXPECT_TRUE(p.console.Showed("2:5020/17        normal    3          ^/s/1000/2.5020.17.0/a.txt"));
    EXPECT_TRUE(p.console.Showed(std::string("2:5020/17        ") + c.row));
    EXPECT_TRUE(p.console.Showed(std::string("2:5020/18        ") +
                                 std::string(c.row).replace(std::string(c.row).find('4'), 1, "1")));
    EXPECT_TRUE(p.console.Showed(c.footer));
    EXPECT_EQ(p.tree.Read("calls"), "--list\n") << "Del on another's count takes nothing out";
  }
  // A total as long as its room is cut, and a blank stays before the keys.
  TestProgram q;
  q.tree.File("home/attach.exe",
              "#!/bin/sh\nprintf '2:5020/17\\tnormal\\t3000000000\\tваш\\t^/s/a\\n"
              "2:5020/17\\t-\\t-\\tчужих\\t12345\\n'\n");
  chmod(q.tree.Path("home/attach.exe").c_str(), 0755);
  q.console.Type({kKeyAltO, kKeyEsc, kKeyEsc});
  EXPECT_EQ(q.Run(), 0);
  EXPECT_TRUE(q.console.Showed("  Файлов: 1, байт: 3000000000; чу~ Del - убрать из очереди"));
}

}  // namespace
}  // namespace zelkor
