#include "fido/nodelist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "fido/known_nodes.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

// A small nodelist in the distribution form, LF line ends; Lines() gives it with others.
const char* const kLines[] = {
    ";A FidoNet Nodelist for Friday, December 11, 2026 -- Day number 345 : 12345",
    ";S",
    "Zone,2,Europe,Finland,Zone_Coordinator,-Unpublished-,300,CM,IBN",
    "Region,50,Russia,Moscow,Region_Coordinator,-Unpublished-,300,CM",
    "Host,5020,Moscow_Net,Moscow,Net_Coordinator,7-095-000-0000,33600,CM,INA:mos.example",
    ",17,Station_Seventeen,Moscow,Ivan_Petrov,-Unpublished-,300,IBN:f17.example:24555",
    "Hub,100,Hub_Hundred,Zelenograd,Anna_Smirnova,-Unpublished-,300,XA",
    "Pvt,101,Private_Place,Tver,Oleg_Sidorov,-Unpublished-,300",
    "Hold,102,Holding_On,Tula,Boris_Ivanov,-Unpublished-,300,IBN",
    "Down,103,Gone_Down,Kaluga,Petr_Vasin,-Unpublished-,300",
    ",104,\x8C\xAE\xE1\xAA\xA2\xA0_BBS,\x8C\xAE\xE1\xAA\xA2\xA0,\x88\xA2\xA0\xAD_\x8F\xA5\xE2\xE0\xAE\xA2,"
    "-Unpublished-,300",
    "Zone,1,North_America,Somewhere,Zone_Coordinator,-Unpublished-,300",
    "Host,261,Net_261,Baltimore,Some_One,-Unpublished-,300",
    ",1,Net_261_One,Baltimore,John_Doe,-Unpublished-,300,IBN",
};

std::string Lines(const std::string& end) {
  std::string text;
  for (const char* line : kLines) text += std::string(line) + end;
  return text;
}

std::string Where(const NodelistEntry* e) { return e ? NodeAddressText(e->zone, e->net, e->node) : "none"; }

TEST(Nodelist, ReadsEveryKeywordWithAnyLineEnd) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    const Nodelist list = Nodelist::Parse(Lines(end) + "\x1A" + "garbage after Ctrl+Z\r\n");
    SCOPED_TRACE(end == "\r\n" ? "CR LF" : end == "\n" ? "LF" : "CR");
    EXPECT_EQ(list.Size(), 12u);
    EXPECT_EQ(list.BadLines(), 0);
    struct Case {
      int zone, net, node;
      NodeKind kind;
      bool internet;
      const char* name;
    };
    for (const Case& c : std::vector<Case>{
             {2, 2, 0, NodeKind::kZone, true, "Europe"},
             {2, 50, 0, NodeKind::kRegion, false, "Russia"},
             {2, 5020, 0, NodeKind::kHost, true, "Moscow Net"},
             {2, 5020, 17, NodeKind::kNode, true, "Station Seventeen"},
             {2, 5020, 100, NodeKind::kHub, false, "Hub Hundred"},
             {2, 5020, 101, NodeKind::kPvt, false, "Private Place"},
             {2, 5020, 102, NodeKind::kHold, true, "Holding On"},
             {2, 5020, 103, NodeKind::kDown, false, "Gone Down"},
             {1, 261, 1, NodeKind::kNode, true, "Net 261 One"},
         }) {
      const NodelistEntry* e = list.Find(c.zone, c.net, c.node);
      ASSERT_NE(e, nullptr) << NodeAddressText(c.zone, c.net, c.node);
      EXPECT_EQ(e->kind, c.kind) << c.name;
      EXPECT_EQ(e->internet, c.internet) << c.name;
      EXPECT_EQ(list.Words(*e).name, c.name);
    }
    EXPECT_EQ(list.Find(2, 5020, 18), nullptr);
    EXPECT_EQ(list.Find(1, 5020, 17), nullptr);
    const NodeWords w = list.Words(*list.Find(2, 5020, 17));
    EXPECT_EQ(w.place, "Moscow");
    EXPECT_EQ(w.sysop, "Ivan Petrov");
  }
}

TEST(Nodelist, PassesOverLinesThatAreNoNodes) {
  const Nodelist list = Nodelist::Parse(
      ",1,Before_Any_Zone,Nowhere,No_One,-Unpublished-,300\n"  // no zone yet
      "Zone,2,Europe,Finland,Zone_Coordinator,-Unpublished-,300\n"
      "Boss,2:5020/17\n"                                      // a point list's keyword
      "Host,x,Bad_Number,Moscow,Someone,-Unpublished-,300\n"  // not a number
      "Host,70000,Too_Big,Moscow,Someone,-Unpublished-,300\n"
      ",5,Too,Few,Fields\n"
      "just a sentence, with a comma\n"
      "\n"
      ",6,Good_One,Moscow,Some_One,-Unpublished-,300\n");
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.BadLines(), 6);
  EXPECT_EQ(Where(list.Find(2, 2, 6)), "2:2/6");
}

TEST(Nodelist, MatchesAddressStartsAndWordStarts) {
  const Nodelist list = Nodelist::Parse(Lines("\r\n"));
  struct Case {
    std::string typed;
    std::vector<std::string> found;
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/1", {"2:5020/17", "2:5020/100", "2:5020/101", "2:5020/102", "2:5020/103", "2:5020/104"}},
           {"5020/17", {"2:5020/17"}},
           {"1:", {"1:1/0", "1:261/0", "1:261/1"}},
           {"ivan", {"2:5020/17", "2:5020/102"}},  // Ivan_Petrov, Boris_Ivanov
           {"van", {}},                            // inside a word only
           {"ivan petrov", {"2:5020/17"}},         // a blank matches the underscore
           {"ZELENO", {"2:5020/100"}},
           {"\xAC\xAE\xE1\xAA", {"2:5020/104"}},  // Cyrillic, lower case: москва
           {"  tver  ", {"2:5020/101"}},
       }) {
    std::vector<std::string> found;
    for (const NodelistEntry* e : list.Matching(c.typed, 100)) found.push_back(Where(e));
    EXPECT_EQ(found, c.found) << c.typed;
  }
  EXPECT_EQ(list.Matching("", 100).size(), list.Size());
  EXPECT_EQ(list.Matching("", 3).size(), 3u);
}

TEST(Nodelist, ReadsFileOrNewestInDirectoryAndSaysWhyNot) {
  TempTree tree;
  tree.File("one/NODELIST.345", Lines("\r\n"));
  tree.File("dir/nodelist.338", ",1,Old,Old,Old,-,300\n");
  tree.File("dir/NodeList.345", Lines("\n"));
  tree.File("dir/nodelist.z52", "PK\x03\x04");
  // The older by day number is the newer file: the year turned.
  tree.File("year/nodelist.360", ";A old\n");
  tree.File("year/nodelist.003", Lines("\n"));
  struct utimbuf old {
    1000000000, 1000000000
  };
  utime(tree.Path("year/nodelist.360").c_str(), &old);
  utime(tree.Path("dir/nodelist.338").c_str(), &old);
  tree.File("packed/NODELIST.Z45", "PK\x03\x04 rest");
  tree.File("empty/readme.txt", "x");
  tree.File("zip", std::string("PK\x03\x04", 4) + "rest of an archive");
  tree.File("arj", std::string("\x60\xEA", 2) + "rest of an archive");
  tree.File("comments", ";A nothing\r\n;S but comments\r\n");
  tree.File("prose", "This is a letter,\nnot a nodelist.\n");
  static constexpr char kElfHead[] =
      "\x7F"
      "ELF\x02\x01\x01\0\0\0,,,,,,,";
  tree.File("binary", std::string(kElfHead, sizeof kElfHead));
  MakeHostile(Hostile::kFifo, tree.Path("fifo"), "");
  // A 10 MiB line among good lines: the line is passed over, the rest is read.
  tree.File("longline", Lines("\n") + std::string(10 << 20, 'x') + "\n" + ",5,After,Moscow,Someone,-,300\n");
  struct Case {
    std::string path;
    size_t nodes;         // 0: not read
    std::string problem;  // what the reason says, in part
  };
  for (const Case& c : std::vector<Case>{
           {"one/NODELIST.345", 12, ""},
           {"dir", 12, ""},
           {"dir/", 12, ""},
           {"year", 12, ""},
           {"packed", 0, "NODELIST.Z45"},
           {"empty", 0, "NODELIST.nnn"},
           {"missing", 0, "No such file"},
           {"zip", 0, "ZIP"},
           {"arj", 0, "ARJ"},
           {"comments", 0, "нет узлов"},
           {"prose", 0, "не нодлист"},
           {"binary", 0, "не нодлист"},
           {"fifo", 0, "не файл"},
           {"longline", 13, ""},
       }) {
    Nodelist list;
    std::string problem;
    EXPECT_EQ(ReadNodelistFile(tree.Path(c.path), list, problem), c.nodes > 0) << c.path << ": " << problem;
    EXPECT_EQ(list.Size(), c.nodes) << c.path;
    if (c.nodes == 0) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
  }
}

TEST(KnownNodes, BinkdNodeLinesAndTheNodelist) {
  TempTree tree;
  tree.File("nodelist", Lines("\n"));
  tree.File("binkd.cfg",
            "address 2:5020/999@fidonet\n"
            "node 2:5020/17 f17.example pw\n"
            "node 5020/1 -\n"  // zone from the first address; hosts "-": not called
            "node -nr -bw 10k 2:5020/2 * pw\n"
            "node 2:5020/3\n"
            "node 2:5020/999.1 - pw\n");
  tree.File("attach.ini", "; binkd's configuration\nBINKD " + tree.Path("binkd.cfg") + "\n");
  EXPECT_EQ(BinkdConfigOf(tree.Path("attach.ini")), tree.Path("binkd.cfg"));
  EXPECT_EQ(BinkdConfigOf(tree.Path("no-such.ini"), "/x/binkd.cfg"), "/x/binkd.cfg");
  const KnownNodes known = LoadKnownNodes(tree.Path("nodelist"), tree.Path("binkd.cfg"));
  EXPECT_TRUE(known.problem.empty()) << known.problem;
  struct Case {
    std::string address;
    bool known, reachable;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/17", true, true, "Station Seventeen"},  // both
           {"2:5020/1", true, false, ""},                   // a node line without hosts
           {"2:5020/2", true, true, ""},                    // options before the address
           {"2:5020/3", true, false, ""},
           {"2:5020/102", true, true, "Holding On"},  // IBN in the nodelist
           {"2:5020/101", true, false, "Private Place"},
           {"2:5020/17.5", true, false, "Station Seventeen"},  // its boss's line, not its flags
           {"2:5020/999.1", true, false, ""},
           {"2:5020/555", false, false, ""},
       }) {
    FidoAddress a;
    ASSERT_TRUE(ParseFidoAddress(c.address, 2, a));
    const NodeInfo info = LookUpNode(known, a);
    EXPECT_EQ(info.Known(), c.known) << c.address;
    EXPECT_EQ(info.Reachable(), c.reachable) << c.address;
    EXPECT_EQ(info.words.name, c.name) << c.address;
  }
  const KnownNodes none = LoadKnownNodes("", tree.Path("no-binkd.cfg"));
  EXPECT_FALSE(none.Any());
  EXPECT_TRUE(none.problem.empty());
}

}  // namespace
}  // namespace zelkor
