#include "platform/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/errors.h"
#include "platform/user_dirs.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

// Everything a reader gives for a file, read with a limit.
struct ReadOut {
  std::error_code open, read;
  std::vector<TextLine> lines;
  bool stoppedAtLimit = false;
};

ReadOut ReadAll(const std::string& path, uint64_t mostBytes) {
  ReadOut out;
  TextFileReader reader;
  out.open = reader.Open(path, mostBytes);
  TextLine line;
  while (reader.ReadLine(line)) out.lines.push_back(line);
  out.read = reader.Error();
  out.stoppedAtLimit = reader.StoppedAtLimit();
  return out;
}

// Each hostile file ends in a refusal or in a bounded result: no line held past kTextLineKept
// bytes, nothing read past the limit, and no blocking on the FIFO (the test would hang).
TEST(TextFileReader, HostileFilesEndInARefusalOrABoundedResult) {
  for (const HostileCase& c : kHostileFiles) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    MakeHostile(c.kind, tree.Path("f"), std::string("a\0b\r\n\0\r\nc", 9));
    const ReadOut r = ReadAll(tree.Path("f"), kSettingsFileMostBytes);
    switch (c.kind) {
      case Hostile::kFifo:
      case Hostile::kSocket:
      case Hostile::kDirectory:
      case Hostile::kDevZero:
        EXPECT_EQ(r.open, PlatformError::kNotRegularFile);
        EXPECT_TRUE(r.lines.empty());
        break;
      case Hostile::kLongLine:
      case Hostile::kHugeSparse:
        // One line, known to be too long, cut by the limit: what follows is never read.
        EXPECT_FALSE(r.open);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_TRUE(r.lines[0].tooLong);
        EXPECT_EQ(r.lines[0].text.size(), kTextLineKept);
        EXPECT_TRUE(r.stoppedAtLimit);
        break;
      case Hostile::kNulBytes:
        EXPECT_FALSE(r.open);
        ASSERT_EQ(r.lines.size(), 3u);
        EXPECT_EQ(r.lines[0].text, std::string("a\0b", 3));
        EXPECT_EQ(r.lines[1].text, std::string(1, '\0'));
        EXPECT_EQ(r.lines[2].text, "c");
        EXPECT_FALSE(r.stoppedAtLimit);
        break;
    }
    EXPECT_FALSE(r.read);
  }
}

TEST(TextFileReader, StopsAtItsLimits) {
  TempTree tree;
  struct Case {
    const char* name;
    std::string content;
    uint64_t mostBytes;
    std::vector<std::string> lines;  // a trailing '+' marks a line too long
    bool stoppedAtLimit;
  };
  const std::string kept(kTextLineKept, 'k');
  for (const Case& c : std::vector<Case>{
           {"a line of the most bytes kept is whole", kept + "\r\n", 1000, {kept}, false},
           {"one byte more is too long, the rest skipped to the line end",
            kept + "xyz\r\nnext\r\n",
            1000,
            {kept + "+", "next"},
            false},
           {"nothing past the limit is read", "aaaa\r\nbbbb\r\ncc", 10, {"aaaa"}, true},
           {"a file of exactly the limit is whole", "aaaa\r\nbbbb", 10, {"aaaa", "bbbb"}, false},
           {"a line cut by the limit is not given", "aaaa\r\nbbbbbbbb\r\n", 10, {"aaaa"}, true},
           {"a LF alone, CR alone and CR LF each end a line",
            "a\nb\rc\r\nd",
            100,
            {"a", "b", "c", "d"},
            false},
           {"Ctrl+Z ends the file",
            "a\r\nb\x1a"
            "c\r\n",
            100,
            {"a", "b"},
            false},
           {"an empty file has no line", "", 100, {}, false},
       }) {
    SCOPED_TRACE(c.name);
    tree.File("f", c.content);
    const ReadOut r = ReadAll(tree.Path("f"), c.mostBytes);
    std::vector<std::string> got;
    for (const TextLine& l : r.lines) got.push_back(l.text + (l.tooLong ? "+" : ""));
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(r.stoppedAtLimit, c.stoppedAtLimit);
  }
}

// One reader opened on a second file starts afresh: the first file's CR does not swallow the
// second's first LF. A read that fails (/proc/self/mem at address 0 is a regular file that gives
// EIO) ends the lines with the error.
TEST(TextFileReader, AReaderOpenedAgainStartsAfreshAndAFailedReadIsAnError) {
  TempTree tree;
  tree.File("first", "x\r");
  tree.File("second", "\ny\n");
  TextFileReader reader;
  TextLine line;
  ASSERT_FALSE(reader.Open(tree.Path("first"), 100));
  while (reader.ReadLine(line)) {
  }
  ASSERT_FALSE(reader.Open(tree.Path("second"), 100));
  std::vector<std::string> lines;
  while (reader.ReadLine(line)) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"", "y"}));

  ASSERT_FALSE(reader.Open("/proc/self/mem", 100));
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.Error(), std::errc::io_error);
}

TEST(TextFileReader, TellsAbsentFromUnreadable) {
  TempTree tree;
  EXPECT_EQ(ReadAll(tree.Path("none"), 100).open, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(AsOrdinaryUser([&] {
    TempTree mine;
    mine.File("f", "x");
    chmod(mine.Path("f").c_str(), 0);
    return ReadAll(mine.Path("f"), 100).open == std::errc::permission_denied;
  }));
}

TEST(CreateEmptyFile, RefusesAFifoWithoutBlocking) {
  TempTree tree;
  MakeHostile(Hostile::kFifo, tree.Path("flag"), "");
  EXPECT_EQ(CreateEmptyFile(tree.Path("flag")), PlatformError::kNotRegularFile);
  tree.File("old", "content");
  EXPECT_FALSE(CreateEmptyFile(tree.Path("old")));
  EXPECT_EQ(tree.Read("old"), "");
}

// The list file rewritten in place (its directory closed to the user) on a full disk: the old
// list stays whole whenever the new one does not fit.
TEST(WriteFileReplacing, InPlaceOnAFullDiskKeepsTheOldFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs (the suite runs as root in CI)";
  struct Case {
    size_t oldSize, newSize;
    bool fits;
  };
  for (const Case& c : std::vector<Case>{
           {100, 5000, false},  // needs a page the disk has not
           {100, 3000, true},   // longer, within the page it has
           {5000, 100, true},
       }) {
    TempTree tree;
    chmod(tree.Path().c_str(), 0755);
    tree.Mkdir("full");
    ASSERT_EQ(mount("tmpfs", tree.Path("full").c_str(), "tmpfs", 0, "size=64k"), 0);
    const std::string list = tree.Path("full/zelkor.dlo");
    const std::string old(c.oldSize, 'o'), data(c.newSize, 'n');
    tree.File("full/zelkor.dlo", old);
    const int filler = open(tree.Path("full/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    ASSERT_EQ(chown(list.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(tree.Path("full").c_str(), 65534, 65534), 0);
    chmod(tree.Path("full").c_str(), 0555);  // no temporary file beside it: rewritten in place
    const bool asExpected = AsOrdinaryUser([&] {
      const std::error_code e = WriteFileReplacing(list, data);
      return c.fits ? !e : e == std::errc::no_space_on_device;
    });
    EXPECT_TRUE(asExpected) << c.oldSize << " -> " << c.newSize;
    EXPECT_EQ(tree.Read("full/zelkor.dlo"), c.fits ? data : old) << c.oldSize << " -> " << c.newSize;
    umount2(tree.Path("full").c_str(), MNT_DETACH);
  }
}

TEST(WriteFileReplacing, FollowsOnlyTheUsersOwnLinksAndClearsLeftTemporaries) {
  TempTree tree;
  tree.File("victim.txt", "keep");
  fs::create_symlink(tree.Path("victim.txt"), tree.Path("zelkor.dlo"));
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(tree.Path("zelkor.dlo").c_str(), 64123, 64123), 0);
    EXPECT_EQ(WriteFileReplacing(tree.Path("zelkor.dlo"), "marks\r\n"), PlatformError::kForeignLink);
    EXPECT_EQ(tree.Read("victim.txt"), "keep");
    ASSERT_EQ(lchown(tree.Path("zelkor.dlo").c_str(), 0, 0), 0);
  }
  EXPECT_FALSE(WriteFileReplacing(tree.Path("zelkor.dlo"), "marks\r\n"));  // the user's own link
  EXPECT_EQ(tree.Read("victim.txt"), "marks\r\n");
  // A temporary file left by a run killed mid-save goes; one of a save under way stays.
  tree.File("victim.txt.Ab3dE9", "left");
  tree.File("victim.txt.Xy7zQ1", "under way");
  const timespec old[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  utimensat(AT_FDCWD, tree.Path("victim.txt.Ab3dE9").c_str(), old, 0);
  EXPECT_FALSE(WriteFileReplacing(tree.Path("zelkor.dlo"), "again\r\n"));
  EXPECT_FALSE(tree.Exists("victim.txt.Ab3dE9"));
  EXPECT_TRUE(tree.Exists("victim.txt.Xy7zQ1"));
}

// A new list that does not fit on a full disk fails, and leaves the old list and no temporary.
TEST(WriteFileReplacing, OnAFullDiskLeavesNoTemporary) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs (the suite runs as root in CI)";
  TempTree tree;
  tree.Mkdir("full");
  ASSERT_EQ(mount("tmpfs", tree.Path("full").c_str(), "tmpfs", 0, "size=64k"), 0);
  tree.File("full/zelkor.dlo", "old");
  const int filler = open(tree.Path("full/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string block(4096, 'f');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  close(filler);
  EXPECT_EQ(WriteFileReplacing(tree.Path("full/zelkor.dlo"), std::string(20000, 'n')),
            std::errc::no_space_on_device);
  EXPECT_EQ(tree.Read("full/zelkor.dlo"), "old");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tree.Path("full"))) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "zelkor.dlo"}));
  umount2(tree.Path("full").c_str(), MNT_DETACH);
}

// The new file keeps the old one's mode; a link relative to its own directory is followed there;
// a FIFO in the file's place is refused and stays; a link of the user's named like a temporary
// is no temporary.
TEST(WriteFileReplacing, KeepsTheModeFollowsRelativeLinksAndRefusesWhatIsNoFile) {
  TempTree tree;
  tree.Mkdir("d");
  tree.File("d/zelkor.dlo", "old");
  chmod(tree.Path("d/zelkor.dlo").c_str(), 0600);
  EXPECT_FALSE(WriteFileReplacing(tree.Path("d/zelkor.dlo"), "new"));
  struct stat st {};
  ASSERT_EQ(stat(tree.Path("d/zelkor.dlo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  tree.File("d/real.dlo", "old");
  fs::create_symlink("real.dlo", tree.Path("d/link.dlo"));
  EXPECT_FALSE(WriteFileReplacing(tree.Path("d/link.dlo"), "through"));
  EXPECT_EQ(tree.Read("d/real.dlo"), "through");

  MakeHostile(Hostile::kFifo, tree.Path("d/fifo.dlo"), "");
  EXPECT_EQ(WriteFileReplacing(tree.Path("d/fifo.dlo"), "x"), PlatformError::kNotRegularFile);
  ASSERT_EQ(lstat(tree.Path("d/fifo.dlo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  fs::create_symlink("real.dlo", tree.Path("d/zelkor.dlo.Ab3dE9"));
  const timespec old[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  utimensat(AT_FDCWD, tree.Path("d/zelkor.dlo.Ab3dE9").c_str(), old, AT_SYMLINK_NOFOLLOW);
  EXPECT_FALSE(WriteFileReplacing(tree.Path("d/zelkor.dlo"), "again"));
  EXPECT_TRUE(fs::is_symlink(tree.Path("d/zelkor.dlo.Ab3dE9")));
}

TEST(StateDirectory, OnlyTheUsersOwnClosedDirectoryTakesItsFiles) {
  struct Case {
    mode_t mode;
    uid_t owner;  // 0: the user
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {0700, 0, ""},
           {0755, 0, ""},
           {0775, 0, "в него могут писать другие (режим 0775; chmod go-w): ничего не записано"},
           {01777, 0, "в него могут писать другие (режим 1777; chmod go-w): ничего не записано"},
           {0700, 64123, "принадлежит uid 64123, а не вам: ничего не записано"},
       }) {
    if (c.owner != 0 && geteuid() != 0) continue;
    TempTree tree;
    tree.Mkdir("state");
    chmod(tree.Path("state").c_str(), c.mode);
    if (c.owner != 0) {
      ASSERT_EQ(chown(tree.Path("state").c_str(), c.owner, c.owner), 0);
    }
    const std::string why = WhyNotOwnDirectory(tree.Path("state/zelkor.dlo"));
    if (c.says.empty())
      EXPECT_EQ(why, "") << c.mode;
    else
      EXPECT_EQ(why, c.says) << c.mode;
  }
  TempTree tree;
  EXPECT_EQ(WhyNotOwnDirectory(tree.Path("not/made/yet/zelkor.dlo")), "");
}

}  // namespace
}  // namespace zelkor
