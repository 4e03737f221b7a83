#include <gtest/gtest.h>

#include "screen/keystrokes.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

struct OutboundView : ::testing::Test {
  TestProgram t;
  OutboundView() {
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
  EXPECT_TRUE(t.console.Showed("normal    нет файла  ^" + F("gone.txt")));
  EXPECT_TRUE(t.console.Showed("hold      6          " + F("b.txt")));
  EXPECT_TRUE(t.console.Showed("Файлов: 4, байт: 15"));
  EXPECT_FALSE(t.console.Showed("1:1/2")) << "another node's queue";
  EXPECT_TRUE(t.console.Showed("Файлов: 3, байт: 15"));
  EXPECT_EQ(t.tree.Read("outb/139c0011.flo"), F("a.txt") + "\n" + F("b.txt") + "\n");
}

TEST_F(OutboundView, WithoutAnAddressEveryNodeIsShown) {
  t.console.Type({kKeyAltO, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("Очередь: все узлы"));
  EXPECT_TRUE(t.console.Showed("2:1/2            normal    3"));
  EXPECT_TRUE(t.console.Showed("2:5020/17        hold      6"));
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
  t.tree.File("outb/139c0011.flo", F("a.txt") + "\n");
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

}  // namespace
}  // namespace zelkor
