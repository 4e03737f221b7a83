#include "app/startup.h"

#include <gtest/gtest.h>

#include "screen/palette.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

TEST(HomeDir, FromArgumentZero) {
  struct Case {
    std::string arg0, home;
  };
  for (const Case& c : std::vector<Case>{{"/usr/local/fido/zelkor", "/usr/local/fido/"},
                                         {"fido/zelkor", "fido/"},
                                         {"zelkor", ""},
                                         {"/zelkor", ""},  // the first character does not count
                                         {"", ""},
                                         {"/a/b/", "/a/b/"}})
    EXPECT_EQ(HomeDirFromArg0(c.arg0), c.home) << c.arg0;
}

TEST(StartUp, TheSelectionStorageThatCannotBeHadStopsWith203) {
  TestProgram t;
  t.p.frame.allocate = [](size_t) -> void* { return nullptr; };
  try {
    t.Start();
    FAIL() << "started without its storage";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 203);
    EXPECT_EQ(e.message, "Runtime error 203");
  }
  EXPECT_NE(t.Row(1).find(std::string("Zelkor  v.") + kVersion),
            std::string::npos);  // the title window stays
}

TEST(Shutdown, ScreenPaletteDirectoryAndTheFlag) {
  TestProgram t;
  t.tree.File("disk/a.txt", "a");
  t.console.Type({kKeyDown, kKeySpace, kKeyEsc});  // marked, then Escape: no flag
  t.Start();
  EXPECT_EQ(t.kit.dac().TextColour(1), (Rgb6{0, 0, 52}));
  t.Drain();
  EXPECT_EQ(ShutDown(t.p), 0);
  const Dac standard;
  for (int c = 0; c < 16; ++c) EXPECT_EQ(t.kit.dac().TextColour(c), standard.TextColour(c)) << c;
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(t.Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(t.Attr(1, 1), 0x07);
  EXPECT_EQ(fs::current_path().string() + "/", t.tree.Dir("home"));  // back in HomeDir
  EXPECT_FALSE(t.tree.Exists("disk/repack.t-m"));
  EXPECT_FALSE(t.tree.Exists("home/repack.t-m"));
}

TEST(Shutdown, AnEmptyFlagDirLeavesTheFlagInTheLastListedDirectory) {
  TestProgram t;
  t.tree.File("disk/a.txt", "a");
  t.tree.Mkdir("home/attach.exe");  // not runnable: the send fails, the marks stay
  t.console.Type({kKeyDown, kKeySpace, KeyF(5), kKeyEsc});
  EXPECT_EQ(t.Run({"2:5020/17"}), 0);
  EXPECT_TRUE(t.tree.Exists("disk/repack.t-m"));
}

TEST(Shutdown, AFlagDirThatDoesNotExistLeavesNoFlagElsewhere) {
  TestProgram t;
  t.tree.File("disk/a.txt", "a");
  t.ini = "FLAG_DIR " + t.tree.Dir("nowhere") + "\n";
  t.console.Type({kKeyDown, kKeySpace, KeyF(5), kKeyEsc});
  EXPECT_EQ(t.Run({"2:5020/17"}), 0);
  EXPECT_FALSE(t.tree.Exists("disk/repack.t-m"));
  EXPECT_FALSE(t.tree.Exists("home/repack.t-m"));
}

}  // namespace
}  // namespace zelkor
