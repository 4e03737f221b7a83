#include "picker/selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "terminal/charset.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

struct Marks : ::testing::Test {
  TestProgram t;
  void SetUp() override {
    t.tree.File("disk/a/one.txt", std::string(100, '1'));
    t.tree.File("disk/a/two.txt", std::string(200, '2'));
    t.tree.File("disk/a/three.txt", std::string(300, '3'));
    t.tree.Mkdir("disk/a/SUB");
    t.tree.File("disk/b/other.txt", std::string(50, 'o'));
    t.ini = "OUTDIR " + t.tree.Dir("disk/a");
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (int k = 1; k <= t.p.selection.list.Count(); ++k) out.emplace_back(t.p.selection.list.Path(k));
    return out;
  }
  std::string A(const std::string& name) { return t.tree.Dir("disk/a") + name; }
  // Listing: "..", SUB, one.txt, three.txt, two.txt
};

TEST_F(Marks, SpaceMarksAndUnmarksAFileAndMovesDown) {
  t.Start();
  t.Keys({kKeyDown, kKeyDown, kKeySpace});
  EXPECT_EQ(Paths(), std::vector<std::string>{A("one.txt")});
  EXPECT_EQ(t.p.selection.selectedBytes, 100u);
  EXPECT_EQ(t.p.picker.cursorIndex, 4);
  const std::string path = A("one.txt");
  EXPECT_EQ(t.Text(7, 43, 37), path.size() < 37 ? path + std::string(37 - path.size(), ' ')
                                                : ".." + path.substr(path.size() - 35));
  EXPECT_EQ(t.Attr(9, 3), 0x1E);  // marked, no longer under the bar
  EXPECT_EQ(t.Text(25, 38, 12), "1 file(s)=10");
  t.Keys({kKeyUp});
  EXPECT_EQ(t.Attr(9, 3), 0x3E);  // marked, under the bar
  t.Keys({kKeyIns});
  EXPECT_TRUE(Paths().empty());
  EXPECT_EQ(t.p.selection.selectedBytes, 0u);
  EXPECT_EQ(t.Attr(9, 3), 0x1F);
}

TEST_F(Marks, ThreeSpacesInOneReadMarkThreeFilesAsWhenTypedOneByOne) {
  t.Start();
  t.console.Type({kKeyDown, kKeyDown});
  t.console.TypeBurst(kKeySpace, {kKeySpace, kKeySpace});  // arriving together, behind the first
  t.Drain();
  EXPECT_EQ(Paths(), (std::vector<std::string>{A("one.txt"), A("three.txt"), A("two.txt")}));
  EXPECT_EQ(t.p.selection.selectedBytes, 600u);
}

TEST(Burst, TwentySpacesInOneReadMarkTwentyFilesAndNoPlacedDownIsLost) {
  TestProgram t;
  for (int i = 1; i <= 22; ++i) t.tree.File("disk/f" + std::to_string(100 + i) + ".txt", "x");
  t.Start();
  t.console.Type({kKeyDown});
  t.console.TypeBurst(kKeySpace, {kKeySpace, kKeySpace, kKeySpace, kKeySpace, kKeySpace, kKeySpace, kKeySpace,
                                  kKeySpace, kKeySpace, kKeySpace, kKeySpace, kKeySpace, kKeySpace, kKeySpace,
                                  kKeySpace, kKeySpace, kKeySpace, kKeySpace, kKeySpace});
  t.Drain();
  ASSERT_EQ(t.p.selection.list.Count(), 20);
  EXPECT_EQ(std::string(t.p.selection.list.Path(20)), t.tree.Dir("disk") + "f120.txt");
  EXPECT_EQ(t.p.picker.cursorIndex, 22);  // on f121.txt, below the last one marked
}

TEST_F(Marks, SpaceOnDotDotDoesNothingAndOnADirectoryOnlyMoves) {
  t.Start();
  t.Keys({kKeySpace});
  EXPECT_EQ(t.p.picker.cursorIndex, 1);
  t.Keys({kKeyDown, kKeySpace});
  EXPECT_EQ(t.p.picker.cursorIndex, 3);
  EXPECT_TRUE(Paths().empty());
}

TEST_F(Marks, PlusMarksEachFileOnceThenMinusKeepsOtherDirectories) {
  t.ini = "OUTDIR " + t.tree.Dir("disk/b");
  t.Start();
  t.Keys({kKeyDown, kKeySpace});
  t.Keys({kKeyUp, kKeyEnter});  // to disk/, the cursor on b
  t.Keys({kKeyUp, kKeyEnter});  // into a/
  ASSERT_EQ(t.p.listing.currentDir, t.tree.Dir("disk/a"));
  t.Keys({kKeyDown, kKeyDown, kKeySpace, kKeyUp, kKeyUp, kKeyUp});  // one.txt by hand first
  t.Keys({'+', '+'});  // nothing marked twice: it would be sent twice
  EXPECT_EQ(Paths().size(), 4u);
  EXPECT_EQ(t.p.selection.selectedBytes, 50u + 600u);
  EXPECT_EQ(t.Attr(9, 3), 0x1E);            // one.txt shown marked
  t.Keys({kKeyDown, kKeyDown, kKeySpace});  // Space takes it back at once
  EXPECT_EQ(Paths().size(), 3u);
  EXPECT_NE(t.Attr(9, 3), 0x1E);
  t.Keys({'-'});
  EXPECT_EQ(Paths(), std::vector<std::string>{t.tree.Dir("disk/b") + "other.txt"});
  EXPECT_EQ(t.p.selection.selectedBytes, 50u);
}

TEST_F(Marks, TwoHundredIsTheLimitAndTheEighteenthPathIsNotShown) {
  t.Start();
  for (int i = 0; i < 199; ++i) t.p.selection.list.Append("/x/f" + std::to_string(i));
  t.Keys({kKeyDown, kKeyDown, kKeySpace, kKeySpace});  // the 200th, then nothing more
  EXPECT_EQ(t.p.selection.list.Count(), 200);
  EXPECT_EQ(t.p.picker.cursorIndex, 5);
  t.Keys({'+'});
  EXPECT_EQ(t.p.selection.list.Count(), 200);
  DrawSelection(t.p);
  EXPECT_EQ(t.Text(23, 43, 7), "/x/f16 ");
  EXPECT_EQ(t.Text(24, 41, 3), "╘══");  // no 18th row
  EXPECT_EQ(t.Text(25, 38, 14), "200 file(s)=10");
}

// '-' takes the marks of this directory's files only, not those of a file of the same name
// elsewhere.
TEST_F(Marks, MinusKeepsTheSameNameInAnotherDirectory) {
  t.tree.File("disk/b/one.txt", "1");
  t.Start();
  t.p.selection.list.Append(t.tree.Dir("disk/b") + "one.txt");
  t.Keys({'-'});
  EXPECT_EQ(Paths(), std::vector<std::string>{t.tree.Dir("disk/b") + "one.txt"});
}

TEST_F(Marks, LongPathsInTheRightWindow) {
  t.Start();
  t.p.selection.list.Append(std::string(36, 'p'));
  t.p.selection.list.Append(std::string(30, 'a') + "bcdefg");
  t.p.selection.list.Append(std::string(37, 'q') + "tail");
  t.p.selection.list.Append(std::string(37, 'r'));  // as wide as the column: cut too
  DrawSelection(t.p);
  EXPECT_EQ(t.Text(7, 43, 37), std::string(36, 'p') + " ");
  EXPECT_EQ(t.Text(9, 43, 37), ".." + std::string(31, 'q') + "tail");
  EXPECT_EQ(t.Text(9, 80, 1), "│");
  EXPECT_EQ(t.Text(10, 43, 37), ".." + std::string(35, 'r'));
}

TEST_F(Marks, APathLongerThanASlotIsRefusedNotCut) {
  std::string deep = "disk/";
  while (t.tree.Dir(deep).size() < 250) deep += "abcdefghijklmnopqrstuvwxyz/";
  t.tree.File(deep + "long-file-name.txt", "x");
  t.Start();
  ASSERT_FALSE(t.p.dirs.ChangeDir(t.tree.Path(deep)));
  t.Keys({KeyF(8), kKeyDown, kKeySpace, 'q'});
  EXPECT_TRUE(t.console.Showed("Путь длиннее 255 байт"));
  EXPECT_EQ(t.p.selection.list.Count(), 0);
}

TEST_F(Marks, F8ClearsEverything) {
  t.Start();
  t.Keys({'+', KeyF(8)});
  EXPECT_EQ(t.p.selection.list.Count(), 0);
  EXPECT_EQ(t.p.selection.selectedBytes, 0u);
  EXPECT_EQ(t.Text(7, 42, 38), std::string(38, ' '));
}

TEST_F(Marks, F2WithNothingMarkedWritesNothing) {
  t.Start();
  t.Keys({KeyF(2)});
  EXPECT_FALSE(t.tree.Exists("home/zelkor.dlo"));
  EXPECT_FALSE(t.console.Showed("Запись"));
}

TEST_F(Marks, SaveThenLoadRoundTripsByteForByte) {
  t.Start();
  t.Keys({'+', KeyF(2), kKeyEsc});
  EXPECT_TRUE(t.console.Showed("           Записано  3  выделенных файл[а/ов]"));
  EXPECT_EQ(t.tree.Read("home/zelkor.dlo"),
            A("one.txt") + "\r\n" + A("three.txt") + "\r\n" + A("two.txt") + "\r\n");
  t.Keys({KeyF(8), KeyF(4), kKeyEsc});
  EXPECT_TRUE(t.console.Showed("    Считана запись из 3 файл[а/ов]"));
  EXPECT_EQ(Paths(), (std::vector<std::string>{A("one.txt"), A("three.txt"), A("two.txt")}));
  EXPECT_EQ(t.p.selection.selectedBytes, 600u);  // the sizes of the loaded files that exist
  EXPECT_EQ(t.Attr(9, 3), 0x1E);
  t.Keys({KeyF(4), kKeyEsc});  // a second load replaces the marks and their sizes
  EXPECT_EQ(Paths().size(), 3u);
  EXPECT_EQ(t.p.selection.selectedBytes, 600u);
}

TEST_F(Marks, APathHoldingALineEndStaysOutOfTheListFile) {
  // LF, CR alone and Ctrl+Z (which ends the file for the reader) would each come back otherwise.
  t.tree.File("disk/a/two\nlines.txt", "x");
  t.tree.File("disk/a/carriage\rreturn.txt", "x");
  t.tree.File("disk/a/ctrl\x1az.txt", "x");
  t.Start();
  t.Keys({'+', KeyF(2), kKeyEsc, kKeyEsc});
  EXPECT_TRUE(t.console.Showed("  Пути с переводом строки не записаны: 3"));
  EXPECT_TRUE(t.console.Showed("           Записано  3  выделенных файл[а/ов]"));
  EXPECT_EQ(t.tree.Read("home/zelkor.dlo"),
            A("one.txt") + "\r\n" + A("three.txt") + "\r\n" + A("two.txt") + "\r\n");
  // One such path alone is reported too (the listing: "..", SUB, carriage\rreturn.txt, ...).
  t.Keys({'-', kKeyDown, kKeyDown, kKeySpace, KeyF(2), kKeyEsc, kKeyEsc});
  EXPECT_EQ(Paths(), std::vector<std::string>{A("carriage\rreturn.txt")});
  EXPECT_TRUE(t.console.Showed("  Пути с переводом строки не записаны: 1"));
}

TEST_F(Marks, LoadingOddListFiles) {
  struct Case {
    std::string content;
    std::vector<std::string> paths;
  };
  std::string many;  // files that exist: the sizes of the first 200 count, no more
  for (int i = 0; i < 250; ++i) {
    t.tree.File("disk/many/p" + std::to_string(i), "x");
    many += t.tree.Path("disk/many/p" + std::to_string(i)) + "\r\n";
  }
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"/a\n/b\n", {"/a", "/b"}},  // a LF alone ends a line here
           {"/a\r\n\r\n/b\r\n", {"/a", "", "/b"}},
           {"/a\r\n/b\x1a/c\r\n", {"/a", "/b"}},
       }) {
    t.tree.File("home/zelkor.dlo", c.content);
    TestProgram fresh;
    fresh.p.frame.homeDir = t.tree.Dir("home");
    fresh.console.Type({KeyF(4), kKeyEsc});
    fresh.Start();
    fresh.p.frame.files = PortablePlaces(t.tree.Dir("home"));
    fresh.Drain();
    std::vector<std::string> got;
    for (int k = 1; k <= fresh.p.selection.list.Count(); ++k)
      got.emplace_back(fresh.p.selection.list.Path(k));
    EXPECT_EQ(got, c.paths);
  }
  t.tree.File("home/zelkor.dlo", many);
  t.Start();
  t.Keys({KeyF(4), kKeyEsc});
  EXPECT_EQ(t.p.selection.list.Count(), 200);
  EXPECT_EQ(t.p.selection.list.Path(200), t.tree.Path("disk/many/p199"));
  EXPECT_EQ(t.p.selection.selectedBytes, 200u);
  EXPECT_TRUE(t.console.Showed("    Считана запись из 200 файл[а/ов]"));
}

// F4 on a list file that is no file gets the list-file error; on one made to hurt, what can be a
// path is loaded and the rest is reported.
TEST(MarksLoaded, HostileListFiles) {
  for (const HostileCase& c : kHostileFiles) {
    SCOPED_TRACE(c.name);
    TestProgram t;
    MakeHostile(c.kind, t.tree.Path("home/zelkor.dlo"), std::string("/a\0b\r\n/c\r\n", 10));
    t.console.Type({KeyF(4), kKeyEsc, kKeyEsc});
    t.Start();
    t.Drain();
    const bool refused = c.kind == Hostile::kFifo || c.kind == Hostile::kSocket ||
                         c.kind == Hostile::kDirectory || c.kind == Hostile::kDevZero;
    EXPECT_EQ(t.console.Showed("  Файл записи не найден и/или имеет неверный формат"), refused);
    EXPECT_EQ(t.p.picker.active, !refused);
    if (refused) continue;
    std::vector<std::string> paths;
    for (int k = 1; k <= t.p.selection.list.Count(); ++k) paths.emplace_back(t.p.selection.list.Path(k));
    if (c.kind == Hostile::kNulBytes) {
      EXPECT_TRUE(t.console.Showed("  Строки с нулевым байтом не загружены:"));
      EXPECT_EQ(paths, std::vector<std::string>{"/c"});
    } else {
      EXPECT_TRUE(t.console.Showed("  Строки длиннее 255 байт не загружены:"));
      EXPECT_TRUE(paths.empty());
    }
  }
}

// Lines refused for their length take up room too: the file is read no further than 200 full
// lines' worth, so a list file of one endless line cannot hold the program.
TEST_F(Marks, AListFileIsReadNoFurtherThanTwoHundredFullLines) {
  std::string file;
  for (int i = 0; i < 199; ++i) file += "/" + std::string(254, 'p') + "\r\n";
  file += "/last\r\n/past/the/limit\r\n";
  t.tree.File("home/zelkor.dlo", file);
  t.Start();
  t.Keys({KeyF(4), kKeyEsc});
  EXPECT_EQ(t.p.selection.list.Count(), 200);
  EXPECT_EQ(t.p.selection.list.Path(200), "/last");
}

TEST_F(Marks, F4WithoutAListFileEndsTheProgramAfterTheError) {
  t.console.Type({kKeyDown, kKeyDown, kKeySpace, KeyF(4), kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("  Файл записи не найден и/или имеет неверный формат"));
  EXPECT_TRUE(t.tree.Exists("disk/a/repack.t-m"));  // the marks stayed, so the flag is left
}

// A list file that may not be written as it stands is not replaced behind its back, even where
// the directory would take the rename: the error names it and says what to do, the file stays
// as it was (contents, mode and owner) and no "Записано" is shown.
TEST(MarksSaved, AListFileThatMayNotBeWrittenAsItIsStaysAsItWas) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "the user's own 0444 file" : "another user's 0444 file");
    TestProgram t;
    t.tree.File("disk/a.txt", "a");
    t.tree.File("home/zelkor.dlo", "/old\r\n");
    const std::string list = t.tree.Path("home/zelkor.dlo");
    chmod(t.tree.Path().c_str(), 0755);
    chmod(t.tree.Path("home").c_str(), 0777);  // the directory would take the rename
    if (geteuid() != 0 && !own) GTEST_SKIP() << "needs root to give the list file to another user";
    if (own && geteuid() == 0) {
      ASSERT_EQ(chown(list.c_str(), 65534, 65534), 0);  // the ordinary user's, who runs it
    }
    chmod(list.c_str(), 0444);
    struct stat before {};
    stat(list.c_str(), &before);
    EXPECT_TRUE(AsOrdinaryUser([&t, &list] {
      t.console.Type({'+', KeyF(2), kKeyEsc});
      t.Start();
      t.Drain();
      return t.console.ShowedInPopup("Файл записи не удалось сохранить: " + list + ": Отказано в доступе") &&
             t.console.ShowedInPopup("Файл закрыт для записи: разрешите её (chmod u+w)") &&
             !t.console.Showed("Записано") && t.p.picker.active;
    }));
    struct stat after {};
    stat(list.c_str(), &after);
    EXPECT_EQ(t.tree.Read("home/zelkor.dlo"), "/old\r\n");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// A directory that cannot take a temporary file: a list file that can be written is rewritten in
// place; one that cannot is reported and kept whole, the system's words in the terminal's charset.
TEST(MarksSaved, ASaveIntoAReadOnlyDirectory) {
  for (const char* charset : {"UTF-8", "KOI8-R"})
    for (const bool fileWritable : {true, false}) {
      SCOPED_TRACE(std::string(charset) + (fileWritable ? " writable list file" : " read-only list file"));
      EXPECT_TRUE(AsOrdinaryUser([fileWritable, charset] {
        TestProgram t;
        t.kit.SetTextCodec(TerminalCharset::For(charset, {}, false).Codec());
        SetTextCharset(charset);  // as the program sets both from the locale (a child: nothing to put back)
        t.tree.File("disk/a.txt", "a");
        t.tree.File("home/zelkor.dlo", "/old/and/longer/than/the/new/one\r\n");
        t.console.Type({'+', KeyF(2), kKeyEsc});
        t.Start();
        chmod(t.tree.Path("home/zelkor.dlo").c_str(), fileWritable ? 0644 : 0444);
        chmod(t.tree.Path("home").c_str(), 0555);
        t.Drain();
        chmod(t.tree.Path("home").c_str(), 0755);
        const std::string list = t.tree.Read("home/zelkor.dlo");
        if (fileWritable)
          return t.console.Showed("Записано  1") && list == t.tree.Path("disk/a.txt") + "\r\n";
        return t.console.Showed("Файл записи не удалось сохранить") &&
               t.console.ShowedInPopup(t.tree.Path("home/zelkor.dlo") + ": Отказано в доступе") &&
               !t.console.Showed("Записано") && list == "/old/and/longer/than/the/new/one\r\n";
      }));
    }
}

// Through a symbolic link the link's target is written; the link stays a link.
TEST(MarksSaved, ASaveThroughALinkWritesItsTarget) {
  TestProgram t;
  t.tree.File("disk/a.txt", "a");
  t.tree.File("elsewhere/list.dlo", "/old\r\n");
  fs::create_symlink("../elsewhere/list.dlo", t.tree.Path("home/zelkor.dlo"));
  t.console.Type({'+', KeyF(2), kKeyEsc});
  t.Start();
  t.Drain();
  EXPECT_TRUE(fs::is_symlink(t.tree.Path("home/zelkor.dlo")));
  EXPECT_EQ(t.tree.Read("elsewhere/list.dlo"), t.tree.Path("disk/a.txt") + "\r\n");
  EXPECT_EQ(fs::directory_iterator(t.tree.Path("elsewhere"))->path().filename(),
            "list.dlo");  // no temporary left
}

}  // namespace
}  // namespace zelkor
