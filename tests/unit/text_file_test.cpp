#include "platform/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/errors.h"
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

}  // namespace
}  // namespace zelkor
