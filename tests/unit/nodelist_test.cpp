#include "nodelist/nodelist.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "base/cp866.h"
#include "base/unicode_text.h"
#include "nodelist/known_nodes.h"
#include "nodelist/list_file.h"
#include "outbound/attach_ini.h"
#include "outbound/outbound.h"
#include "printable.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

// A small nodelist in the distribution form, its CRC-16 on the first line; Lines() gives it with
// any line ends.
const char* const kLines[] = {
    ";A FidoNet Nodelist for Friday, December 11, 2026 -- Day number 345 : 21263",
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

std::string Where(const NodelistEntry* e) { return e ? NodeAddressText(*e) : "none"; }

// The addresses Matching finds for typed (UTF-8).
std::vector<std::string> Found(const Nodelist& list, const std::string& typed, size_t limit = 100) {
  std::vector<std::string> found;
  for (const NodelistEntry* e : list.Matching(TextCodec::Utf8().Decode(typed), limit))
    found.push_back(Where(e));
  return found;
}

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
      int hub, region;  // the node's hub (0: the host's own), the region its net lies in
    };
    for (const Case& c : std::vector<Case>{
             {2, 2, 0, NodeKind::kZone, true, "Europe", 0, 0},
             {2, 50, 0, NodeKind::kRegion, false, "Russia", 0, 50},
             {2, 5020, 0, NodeKind::kHost, true, "Moscow Net", 0, 50},
             {2, 5020, 17, NodeKind::kNode, true, "Station Seventeen", 0, 50},
             {2, 5020, 100, NodeKind::kHub, false, "Hub Hundred", 0, 50},
             {2, 5020, 101, NodeKind::kPvt, false, "Private Place", 100, 50},
             {2, 5020, 102, NodeKind::kHold, true, "Holding On", 100, 50},
             {2, 5020, 103, NodeKind::kDown, false, "Gone Down", 100, 50},
             {2, 5020, 104, NodeKind::kNode, false, "\x8C\xAE\xE1\xAA\xA2\xA0 BBS", 100, 50},
             {1, 1, 0, NodeKind::kZone, false, "North America", 0, 0},  // a new zone starts without a region
             {1, 261, 1, NodeKind::kNode, true, "Net 261 One", 0, 0},
         }) {
      const NodelistEntry* e = list.Find(c.zone, c.net, c.node);
      ASSERT_NE(e, nullptr) << NodeAddressText(c.zone, c.net, c.node);
      EXPECT_EQ(e->kind, c.kind) << c.name;
      EXPECT_EQ(e->internet, c.internet) << c.name;
      EXPECT_EQ(e->hub, c.hub) << c.name;
      EXPECT_EQ(e->region, c.region) << c.name;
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
      "Bogus,2:5020/17\n"                                     // a keyword no list has
      "Host,x,Bad_Number,Moscow,Someone,-Unpublished-,300\n"  // not a number
      "Host,70000,Too_Big,Moscow,Someone,-Unpublished-,300\n"
      ",5,Too,Few,Fields\n"
      "just a sentence, with a comma\n"
      "\n"
      ",6,Good_One,Moscow,Some_One,-Unpublished-,300\n" +
      std::string(",7,With_A_NUL\0Inside,Moscow,Some_One,-Unpublished-,300\n", 53));
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.BadLines(), 7);
  EXPECT_EQ(Where(list.Find(2, 2, 6)), "2:2/6");
  EXPECT_EQ(Where(list.Find(2, 2, 7)), "none") << "a NUL makes a line no node line";
}

// A line read the same wherever it falls against the eight bytes the reader takes at a time, with
// or without its line end, however many fields it has: its keyword and number, its words, and
// its flags (the eighth field on).
TEST(Nodelist, ALineReadsAlikeWhereverItFalls) {
  struct Line {
    std::string text;  // "Place" is made longer by 0 to 7 bytes, to move what follows it
    bool internet;
  };
  const std::vector<Line> lines = {
      {",7,Name,Place,Sysop,-,300", false},
      {",7,Name,Place,Sysop,-,300,CM,IBN", true},
      {",7,Name,Place,Sysop,-,IBN", false},  // the speed is no flag
      {",7,Name,Place,Sysop,-,300,,,,,,,,,,,,,,,,,,,,IBN", true},
      {",7,Name,Place,Sysop,-,300,XA,V34,,,,,,,,,,,,", false},
      {"Hub,7,Name,Place,Sysop,-,300,a,b,c,d,e,f,g,h,INA:x", true},
      {",7,Name,Place,Sysop,-,300,IBN", true},
  };
  // After the line: nothing, a line end of each kind, or Ctrl+Z and what no reader may take.
  const std::vector<std::string> ends = {
      "", "\r\n", "\n", "\r", std::string("\x1A,IBN,\0", 8), "\r\n\x1A,IBN"};
  for (const Line& l : lines)
    for (size_t longer = 0; longer < 8; ++longer)
      for (size_t pad = 0; pad < 8; ++pad)
        for (const std::string& end : ends) {
          std::string line = l.text;
          line.insert(line.find("Place") + 5, longer, '_');
          const std::string text = "Zone,2,Z,Z,Z,-,300\r\n;" + std::string(pad, 'x') + "\r\n" + line + end;
          const Nodelist list = Nodelist::Parse(text);
          const NodelistEntry* e = list.Find(2, 2, 7);
          ASSERT_NE(e, nullptr) << Printable(text);
          EXPECT_EQ(e->internet, l.internet) << Printable(text);
          EXPECT_EQ(list.Words(*e).name, "Name") << Printable(text);
          EXPECT_EQ(list.Words(*e).sysop, "Sysop") << Printable(text);
          EXPECT_EQ(list.BadLines(), 0) << Printable(text);
          // The same line with a NUL in it, wherever it falls, is no node line.
          for (const size_t at : {text.find("Place") + 2, text.find(line) + line.size() - 1}) {
            std::string withNul = text;
            withNul[at] = '\0';
            EXPECT_EQ(Nodelist::Parse(withNul).Find(2, 2, 7), nullptr) << Printable(withNul);
          }
        }
  // The shortest line that is a node, last in the text without a line end.
  const Nodelist shortest = Nodelist::Parse("Zone,2,Z,Z,Z,-,300\r\n,7,,,,,");
  ASSERT_NE(shortest.Find(2, 2, 7), nullptr);
  EXPECT_EQ(shortest.BadLines(), 0);
}

// Whether a line's flags say the node is on the Internet: an IBN or INA flag, in any case, with
// or without a value, and only as a whole flag.
TEST(Nodelist, TheInternetFlagsAreIbnOrInaAsAWholeFlag) {
  struct Case {
    const char* flags;
    bool internet;
  };
  for (const Case& c : std::vector<Case>{
           {"IBN", true},      {"ibn", true},    {"INA:f1.example", true}, {"IBN:24555", true},
           {"CM,IBN", true},   {"IBN,CM", true}, {"CM,,INA", true},        {"X,ibn:host:24554,V34", true},
           {"IBNX", false},    {"XIBN", false},  {"CM,XIBN,V34", false},   {"CMIBN", false},
           {"IB", false},      {"CM,IB", false}, {"IBM", false},           {"ITN", false},
           {"ITN,IFC", false}, {"IBN-", false},  {"IBN+", false},          {"I", false},
           {"", false},
       }) {
    const std::string text =
        "Zone,2,Z,Z,Z,-,300\r\n,7,Name,Place,Sysop,-,300," + std::string(c.flags) + "\r\n";
    const Nodelist list = Nodelist::Parse(text);
    ASSERT_NE(list.Find(2, 2, 7), nullptr) << c.flags;
    EXPECT_EQ(list.Find(2, 2, 7)->internet, c.internet) << c.flags;
  }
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
           {"моск", {"2:5020/104"}},  // Cyrillic, lower case, against the list's CP866 Москва
           {"  tver  ", {"2:5020/101"}},
           {" 5020/17  ", {"2:5020/17"}},  // the blanks around, one or more, are dropped
           {"б", {}},                      // U+0431 is no '1' of an address
       }) {
    EXPECT_EQ(Found(list, c.typed), c.found) << c.typed;
  }
  EXPECT_EQ(list.Matching(U"", 100).size(), list.Size());
  EXPECT_EQ(list.Matching(U"", 3).size(), 3u);
  EXPECT_EQ(list.Matching(U"   ", 100).size(), list.Size()) << "blanks alone are nothing typed";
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
           {"missing", 0, "Нет такого файла или каталога"},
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
            "node 2:5020/999.1 - pw\n"
            "node 2:5020/103 f103.example\n");
  tree.File("attach.ini", "; binkd's configuration\nBINKD " + tree.Path("binkd.cfg") + "\n");
  EXPECT_EQ(BinkdConfigOf(tree.Path("attach.ini")), tree.Path("binkd.cfg"));
  EXPECT_EQ(BinkdConfigOf(tree.Path("no-such.ini"), "/x/binkd.cfg"), "/x/binkd.cfg");
  const KnownNodes known = LoadKnownNodes(tree.Path("nodelist"), tree.Path("binkd.cfg"));
  EXPECT_TRUE(known.problem.empty()) << known.problem;
  struct Case {
    std::string address;
    bool known, reachable;
    std::string name;
    BinkdHint hint;
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/17", true, true, "Station Seventeen", BinkdHint::kCalls},  // both
           {"2:5020/1", true, false, "", BinkdHint::kNotCalled},               // a node line without hosts
           {"2:5020/2", true, true, "", BinkdHint::kCalls},                    // options before the address
           {"2:5020/3", true, false, "", BinkdHint::kNotCalled},
           // IBN in the nodelist, and no node line: binkd reads no nodelist.
           {"2:5020/102", true, false, "Holding On", BinkdHint::kNoLine},
           {"2:5020/101", true, false, "Private Place", BinkdHint::kNoLine},
           {"2:5020/103", true, false, "Gone Down", BinkdHint::kCalls},            // Down: never reachable
           {"2:5020/17.5", true, false, "Station Seventeen", BinkdHint::kNoLine},  // its boss's line
           {"2:5020/999.1", true, false, "", BinkdHint::kNotCalled},
           {"2:5020/555", false, false, "", BinkdHint::kNoLine},
       }) {
    FidoAddress a;
    ASSERT_TRUE(ParseFidoAddress(c.address, 2, a));
    const NodeInfo info = LookUpNode(known, a);
    EXPECT_EQ(info.Known(), c.known) << c.address;
    EXPECT_EQ(info.Reachable(), c.reachable) << c.address;
    EXPECT_EQ(info.words.name, c.name) << c.address;
    EXPECT_EQ(info.Hint(), c.hint) << c.address;
  }
  const KnownNodes none = LoadKnownNodes("", tree.Path("no-binkd.cfg"));
  EXPECT_FALSE(none.Any());
  EXPECT_TRUE(none.problem.empty());
}

// What binkd does with mail for an address, against each way its configuration can name nodes:
// a node line, a list of node lines included (as nodelist compilers make them), defnode, and
// nothing. The answer is the one attach.exe gives (BinkdReachOf): Zelkor asks attach.exe where it
// cannot read the configuration whole, and says "not known" where attach.exe cannot answer.
TEST(KnownNodes, TheHintIsWhatBinkdsConfigurationSays) {
  TempTree tree;
  tree.File("nodelist", Lines("\n"));
  tree.File("nodes.inc", "node 2:5020/102 f102.example secret\nnode 2:5020/101 - secret\n");
  struct Config {
    const char* what;
    std::string text;
    BinkdHint for17, for101, for102, forUnlisted;  // 17 and 102 carry IBN in the list
  };
  const std::string own = "address 2:5020/999@fidonet\n";
  for (const Config& c : std::vector<Config>{
           {"a node line", own + "node 2:5020/17 f17.example pw\n", BinkdHint::kCalls, BinkdHint::kNoLine,
            BinkdHint::kNoLine, BinkdHint::kNoLine},
           {"an included list", own + "include " + tree.Path("nodes.inc") + "\n", BinkdHint::kNoLine,
            BinkdHint::kNotCalled, BinkdHint::kCalls, BinkdHint::kNoLine},
           {"defnode", own + "defnode -nr *\nnode 2:5020/101 -\n", BinkdHint::kDefnode, BinkdHint::kNotCalled,
            BinkdHint::kDefnode, BinkdHint::kDefnode},
           {"defnode that calls nobody", own + "defnode -\n", BinkdHint::kNoLine, BinkdHint::kNoLine,
            BinkdHint::kNoLine, BinkdHint::kNoLine},
           {"a later defnode gives hosts", own + "defnode -\ndefnode -nr *\n", BinkdHint::kDefnode,
            BinkdHint::kDefnode, BinkdHint::kDefnode, BinkdHint::kDefnode},
           {"a later node line gives hosts", own + "node 2:5020/17 -\nnode 2:5020/17 f17.example\n",
            BinkdHint::kCalls, BinkdHint::kNoLine, BinkdHint::kNoLine, BinkdHint::kNoLine},
           {"a later defnode without hosts keeps them", own + "defnode -nr *\ndefnode -\n",
            BinkdHint::kDefnode, BinkdHint::kDefnode, BinkdHint::kDefnode, BinkdHint::kDefnode},
           {"a node line of another zone", own + "node 1:5020/17 f17.example\nnode 3:5020/102 f102.example\n",
            BinkdHint::kNoLine, BinkdHint::kNoLine, BinkdHint::kNoLine, BinkdHint::kNoLine},
           {"none", own, BinkdHint::kNoLine, BinkdHint::kNoLine, BinkdHint::kNoLine, BinkdHint::kNoLine},
       }) {
    tree.File("binkd.cfg", c.text);
    const KnownNodes known = LoadKnownNodes(tree.Path("nodelist"), tree.Path("binkd.cfg"));
    for (const auto& [address, hint] :
         {std::pair{"2:5020/17", c.for17}, std::pair{"2:5020/101", c.for101},
          std::pair{"2:5020/102", c.for102}, std::pair{"2:5020/4242", c.forUnlisted}}) {
      FidoAddress a;
      ASSERT_TRUE(ParseFidoAddress(address, 2, a));
      const NodeInfo info = LookUpNode(known, a);
      EXPECT_EQ(info.Hint(), hint) << c.what << ", " << address;
      EXPECT_EQ(info.Reachable(), hint == BinkdHint::kCalls) << c.what << ", " << address;
    }
  }
  // The node lines could not all be read (binkd's 0600 binkd.inc): what was read stands, "none"
  // is not known; attach.exe's answer, when there is one, is the answer.
  tree.File("binkd.cfg", own + "node 2:5020/17 f17.example pw\n");
  KnownNodes partly = LoadKnownNodes(tree.Path("nodelist"), tree.Path("binkd.cfg"));
  partly.binkdPartly = true;
  const auto ask = [](const FidoAddress& a, std::optional<BinkdReach>& reach) {
    if (a.node == 102) reach = BinkdReach::kNode;
    if (a.node == 101) reach = BinkdReach::kListed;
    if (a.node == 4242) reach.reset();  // attach.exe does not know either
    return a.node != 17;                // 17: attach.exe gives no answer
  };
  struct Asked {
    std::string address;
    bool withAsk;
    BinkdHint hint;
  };
  for (const Asked& c : std::vector<Asked>{
           {"2:5020/17", false, BinkdHint::kCalls},
           {"2:5020/102", false, BinkdHint::kNotKnown},
           {"2:5020/102", true, BinkdHint::kCalls},
           {"2:5020/101", true, BinkdHint::kNotCalled},
           {"2:5020/4242", true, BinkdHint::kNotKnown},
           {"2:5020/17", true, BinkdHint::kCalls},  // no answer: the line read stands
       }) {
    FidoAddress a;
    ASSERT_TRUE(ParseFidoAddress(c.address, 2, a));
    EXPECT_EQ(LookUpNode(partly, a, c.withAsk ? BinkdAsk(ask) : BinkdAsk()).Hint(), c.hint)
        << c.address << (c.withAsk ? ", asked" : "");
  }
}

// The addresses a list holds, in order, with the kind of each line.
std::vector<std::string> Addresses(const Nodelist& list) {
  std::vector<std::string> all;
  for (const NodelistEntry& e : list.Entries()) all.push_back(Where(&e));
  return all;
}

TEST(Nodelist, ReadsPointsInEveryFormAndNeverAsNodesOfTheNetAbove) {
  const std::string nodelist = Lines("\r\n");
  struct Case {
    const char* what;
    std::string text;
    int defaultZone;
    std::vector<std::string> addresses;
    int bad;
  };
  for (const Case& c : std::vector<Case>{
           {"Boss lines after the nodelist: points of 2:5020/17, not nodes of 1:261",
            nodelist + "Boss,2:5020/17\r\n,7,Point_Seven,Moscow,Pavel_P,-Unpublished-,300\r\n"
                       "Pvt,8,Point_Eight,Moscow,Nina_N,-Unpublished-,300,IBN\r\n",
            0,
            {"1:1/0", "1:261/0", "1:261/1", "2:2/0", "2:50/0", "2:5020/0", "2:5020/17", "2:5020/17.7",
             "2:5020/17.8", "2:5020/100", "2:5020/101", "2:5020/102", "2:5020/103", "2:5020/104"},
            0},
           {"a Boss list of its own, no Zone line",
            ";A point "
            "list\r\nBoss,2:5020/17\r\n,7,P7,Moscow,Pavel,-,300\r\nBoss,2:5030/"
            "1\r\nPoint,2,P2,Tver,Ivan,-,300\r\n"
            "Down,3,P3,Tver,Oleg,-,300\r\n",
            0,
            {"2:5020/17.7", "2:5030/1.2", "2:5030/1.3"},
            0},
           {"a Boss line without a zone and no zone to take, or with a field too many",
            "Boss,5020/17\r\n,7,P7,Moscow,Pavel,-,300\r\nBoss,2:5020/17,x\r\n,8,P8,Moscow,Pavel,-,300\r\n",
            0,
            {},
            4},
           {"a line of six fields is no node",
            "Zone,2,E,X,Y,-,300\r\n,6,Six,Fields,Only,-\r\n",
            0,
            {"2:2/0"},
            1},
           {"a Boss line without a zone takes the list's default zone",
            "Boss,5020/17\r\n,7,P7,Moscow,Pavel,-,300\r\n",
            2,
            {"2:5020/17.7"},
            0},
           {"Point lines under their node in the nodelist",
            "Zone,2,Europe,X,Y,-,300\r\nHost,5020,Net,Moscow,Z,-,300\r\nPoint,1,Host_Point,Moscow,A,-,300\r\n"
            ",17,Node,Moscow,B,-,300\r\nPoint,1,P1,Moscow,C,-,300\r\nPoint,2,P2,Moscow,D,-,300\r\n,18,Next,"
            "Moscow,E,-,300\r\n",
            0,
            {"2:2/0", "2:5020/0", "2:5020/0.1", "2:5020/17", "2:5020/17.1", "2:5020/17.2", "2:5020/18"},
            0},
           {"a Zone, Region or Host line ends a boss's points",
            "Boss,2:5020/17\r\n,7,P7,M,P,-,300\r\nZone,2,Europe,X,Y,-,300\r\n,7,Node_Seven,M,P,-,300\r\n",
            0,
            {"2:2/0", "2:2/7", "2:5020/17.7"},
            0},
           {"a Boss line that cannot be read: its points are passed over, not taken for nodes",
            nodelist + "Boss,2:5020\r\n,7,P7,M,P,-,300\r\nBoss,x:1/2\r\n,8,P8,M,P,-,300\r\n",
            0,
            {"1:1/0", "1:261/0", "1:261/1", "2:2/0", "2:50/0", "2:5020/0", "2:5020/17", "2:5020/100",
             "2:5020/101", "2:5020/102", "2:5020/103", "2:5020/104"},
            4},
           {"a point 0, a Hub among points, a Point line before any node",
            "Point,1,P,M,P,-,300\r\nBoss,2:5020/"
            "17\r\n,0,P0,M,P,-,300\r\nHub,5,P5,M,P,-,300\r\n,6,P6,M,P,-,300\r\n",
            0,
            {"2:5020/17.6"},
            3},
           {"the Fake Net form: a nodelist segment in the default zone",
            "Host,20017,Boss_Node,Moscow,Pavel,-,300,IBN\r\n,1,Point_One,Moscow,Ivan,-,300\r\n",
            2,
            {"2:20017/0", "2:20017/1"},
            0},
           {"nodes and nets numbered 10000 and up, 65535 the last",
            "Zone,2,E,X,Y,-,300\r\nHost,10050,N,M,Z,-,300\r\n,10001,A,M,Z,-,300\r\n,65535,B,M,Z,-,300\r\n"
            ",65536,C,M,Z,-,300\r\nBoss,2:10050/10001\r\n,12345,P,M,Z,-,300\r\n",
            0,
            {"2:2/0", "2:10050/0", "2:10050/10001", "2:10050/10001.12345", "2:10050/65535"},
            1},
           {"a node listed twice is kept once, the first line",
            "Zone,2,E,X,Y,-,300\r\n,5,First,M,Z,-,300\r\n,5,Second,M,Z,-,300\r\n",
            0,
            {"2:2/0", "2:2/5"},
            0},
           {"a Point line after a Host line is the host's point, whatever node came before",
            "Zone,1,E,X,Y,-,300\r\n,5,N,M,Z,-,300\r\nHost,261,N,M,Z,-,300\r\nPoint,1,P,M,Z,-,300\r\n",
            0,
            {"1:1/0", "1:1/5", "1:261/0", "1:261/0.1"},
            0},
           {"no point 0, of a boss or of a node",
            "Zone,2,E,X,Y,-,300\r\n,5,N,M,Z,-,300\r\nPoint,0,P,M,Z,-,300\r\nBoss,2:5020/"
            "17\r\n,0,P0,M,P,-,300\r\n",
            0,
            {"2:2/0", "2:2/5"},
            2},
           {"a number is one to five digits",
            "Zone,2,E,X,Y,-,300\r\n,,Empty,M,Z,-,300\r\n,000017,Six,M,Z,-,300\r\n,00018,Five,M,Z,-,300\r\n"
            ",1/,Slash,M,Z,-,300\r\n,1:,Colon,M,Z,-,300\r\n,/1,Slash,M,Z,-,300\r\n",
            0,
            {"2:2/0", "2:2/18"},
            5},
           {"a keyword in any case, but whole and known",
            "ZONE,2,E,X,Y,-,300\r\nhost,5020,N,M,Z,-,300\r\nZon,3,E,X,Y,-,300\r\nXone,4,E,X,Y,-,300\r\n"
            "Regional,5,R,X,Y,-,300\r\nBogus,6,B,X,Y,-,300\r\nHubs,7,H,X,Y,-,300\r\n",
            0,
            {"2:2/0", "2:5020/0"},
            5},
           {"a segment's node before any net line, and its point, in the default zone 1",
            ",5,N,M,Z,-,300\r\nPoint,1,P,M,Z,-,300\r\n",
            1,
            {"1:0/5", "1:0/5.1"},
            0},
           {"the default zone 65535, the last there is", "Host,1,N,M,Z,-,300\r\n", 65535, {"65535:1/0"}, 0},
           {"no default zone past 65535", "Host,1,N,M,Z,-,300\r\n", 65536, {}, 1},
           {"addresses that differ in the top bit of a number alone",
            "Zone,1,Z,X,Y,-,300\r\nHost,3,N,M,Z,-,300\r\n,1,A,M,Z,-,300\r\nPoint,1,P,M,Z,-,300\r\n"
            "Point,32769,P,M,Z,-,300\r\n,32769,B,M,Z,-,300\r\nHost,32771,N,M,Z,-,300\r\n,1,C,M,Z,-,300\r\n"
            "Zone,32769,Z,X,Y,-,300\r\nHost,3,N,M,Z,-,300\r\n,1,D,M,Z,-,300\r\n",
            0,
            {"1:1/0", "1:3/0", "1:3/1", "1:3/1.1", "1:3/1.32769", "1:3/32769", "1:32771/0", "1:32771/1",
             "32769:3/0", "32769:3/1", "32769:32769/0"},
            0},
       }) {
    const Nodelist list = Nodelist::Parse(c.text, c.defaultZone);
    EXPECT_EQ(Addresses(list), c.addresses) << c.what;
    EXPECT_EQ(list.BadLines(), c.bad) << c.what;
  }
  // A segment's node before any net line is of no hub and no region.
  const Nodelist segment = Nodelist::Parse(",5,N,M,Z,-,300\r\n", 1);
  ASSERT_NE(segment.Find(1, 0, 5), nullptr);
  EXPECT_EQ(segment.Find(1, 0, 5)->hub, 0);
  EXPECT_EQ(segment.Find(1, 0, 5)->region, 0);
  const Nodelist twice =
      Nodelist::Parse("Zone,2,E,X,Y,-,300\r\n,5,First,M,Z,-,300\r\n,5,Second,M,Z,-,300\r\n");
  EXPECT_EQ(twice.Words(*twice.Find(2, 2, 5)).name, "First");
  EXPECT_EQ(Found(twice, "2:2/5"), std::vector<std::string>{"2:2/5"});
  // Of many addresses listed twice each, the first line of each stays, however the sort goes.
  std::string many = "Zone,2,E,X,Y,-,300\r\n";
  for (int n = 40; n >= 1; --n) many += "," + std::to_string(n) + ",First,M,Z,-,300\r\n";
  for (int n = 1; n <= 40; ++n) many += "," + std::to_string(n) + ",Second,M,Z,-,300\r\n";
  const Nodelist manyTwice = Nodelist::Parse(many);
  ASSERT_EQ(manyTwice.Size(), 41u);
  for (const NodelistEntry& e : manyTwice.Entries())
    if (e.node != 0) {
      EXPECT_EQ(manyTwice.Words(e).name, "First") << e.node;
    }
  const Nodelist points =
      Nodelist::Parse(Lines("\n") + "Boss,2:5020/17\n,7,Point_Seven,Moscow,Pavel,-,300\n");
  EXPECT_EQ(Where(points.Find(2, 5020, 17, 7)), "2:5020/17.7");
  EXPECT_EQ(points.Find(1, 261, 7), nullptr);
  EXPECT_EQ(points.Words(*points.Find(2, 5020, 17, 7)).name, "Point Seven");
  EXPECT_EQ(Found(points, "pavel"), std::vector<std::string>{"2:5020/17.7"});
  EXPECT_EQ(Found(points, "2:5020/17."), std::vector<std::string>{"2:5020/17.7"});
}

TEST(Nodelist, MatchesFoldedUnicodeAtWordStarts) {
  // Москва BBS, Москва, Иван Петров; Ёлка, Пётр Ёжиков: in code page 866.
  const Nodelist list = Nodelist::Parse(
      Lines("\r\n") +
      ",105,\xF0\xAB\xAA\xA0,\x8F\xA5\xE0\xAC\xEC,\x8F\xF1\xE2\xE0_\xF0\xA6\xA8\xAA\xAE\xA2,-,300\r\n");
  struct Case {
    std::string typed;
    std::vector<std::string> found;
  };
  for (const Case& c : std::vector<Case>{
           {"моск", {"2:5020/104"}},
           {"МОСКВА", {"2:5020/104"}},
           {"Иван", {"2:5020/104"}},
           {"ван", {}},                         // inside a word
           {"п", {"1:261/105", "2:5020/104"}},  // Пермь, Пётр; Петров (Private and Petr are Latin)
           {"пётр", {"1:261/105"}},
           {"ПЁТР", {"1:261/105"}},
           {"ёжик", {"1:261/105"}},
           {"ЁЛКА", {"1:261/105"}},
           {"иван петров", {"2:5020/104"}},
           {"иван_петров", {"2:5020/104"}},  // an underscore typed as the list writes it
           {"bbs", {"2:5020/104"}},
       }) {
    EXPECT_EQ(Found(list, c.typed), c.found) << c.typed;
  }
}

TEST(Nodelist, EveryByteOfAFieldFoldsAsTheTextServiceFoldsTheWholeField) {
  // The name field holds every byte a field can (not the comma, the line ends or Ctrl+Z); the
  // search's byte-by-byte fold must give what folding the decoded field whole gives.
  std::string name;
  for (int b = 1; b < 256; ++b)
    if (b != ',' && b != '\r' && b != '\n' && b != 0x1A) name += static_cast<char>(b);
  const Nodelist list = Nodelist::Parse(",1," + name + ",Town,Sysop,-,300\r\n", 2);
  ASSERT_EQ(list.Size(), 1u);
  std::u32string whole;
  for (char c : name) whole += c == '_' ? U' ' : Cp866Glyph(static_cast<uint8_t>(c));
  EXPECT_EQ(list.FoldedWords(list.Entries()[0]), FoldForMatching(whole + U"\ntown\nsysop"));
}

// The CRC a list states, made the plain way: every line after the first, each ended by CR LF
// whatever ended it, a bit at a time.
uint16_t PlainListCrc(const std::string& text) {
  std::string body = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  bool ended = false;
  for (size_t at = 0; at < body.size();) {
    const size_t end = std::min(body.find_first_of("\r\n", at), body.size());
    lines.push_back(body.substr(at, end - at));
    ended = end < body.size();
    at = end + (body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  uint16_t crc = 0;
  const auto feed = [&crc](unsigned char byte) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    for (char c : lines[i]) feed(static_cast<unsigned char>(c));
    if (i + 1 < lines.size() || ended) feed('\r'), feed('\n');
  }
  return crc;
}

// Lines of every length with every kind of line end, in every mixture and at every place a line
// end can fall: the CRC is the plain one's, whether the list is taken eight or sixteen bytes at a
// time or a byte at a time.
TEST(Nodelist, TheCrcOfAnyMixOfLineEndsIsThePlainOne) {
  const char* const ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r", ""};
  unsigned seed = 7;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text = ";A list : 12345";
    text += ends[next(3)];
    const unsigned lines = next(12);
    for (unsigned i = 0; i < lines; ++i) {
      text += std::string(next(40), static_cast<char>('a' + next(26)));
      text += ends[round < 100 ? 0 : next(6)];
    }
    if (next(4) == 0) text += "\x1A trailing";
    const ListCrc crc = CheckListCrc(text);
    ASSERT_TRUE(crc.found) << Printable(text);
    EXPECT_EQ(crc.computed, PlainListCrc(text)) << Printable(text);
  }
}

TEST(Nodelist, Crc16AsTheNodelistCarriesIt) {
  EXPECT_EQ(Crc16("123456789"), 0x31C3);  // the XMODEM check value
  const std::string body = "Zone,2,Europe,X,Y,-,300\r\n,1,A,M,Z,-,300\r\n";
  const std::string good =
      ";A Test list -- Day number 001 : " + std::to_string(Crc16(body)) + "\r\n" + body + "\x1A";
  EXPECT_TRUE(CheckListCrc(good).found);
  EXPECT_TRUE(CheckListCrc(good).Good());
  // Line ends as a Unix copy has them count as the CR LF they were made with.
  std::string lf = good;
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_TRUE(CheckListCrc(lf).Good());
  std::string bad = good;
  bad[bad.find("Europe")] = 'e';
  EXPECT_TRUE(CheckListCrc(bad).found);
  EXPECT_FALSE(CheckListCrc(bad).Good());
  EXPECT_FALSE(CheckListCrc(body).found);  // no CRC on the first line: nothing to check
  EXPECT_TRUE(CheckListCrc(body).Good());
  EXPECT_FALSE(CheckListCrc(";A list : 70000\r\n" + body).found);
  EXPECT_FALSE(CheckListCrc("Not a comment : 100\r\n" + body).found);  // the first line is a comment
  // The number after the last colon, blanks around it or none.
  struct Stated {
    std::string first;
    bool found;
    uint16_t stated;
  };
  for (const Stated& c : std::vector<Stated>{
           {";A list:12345", true, 12345},
           {";A list : 12345  ", true, 12345},
           {";A list: 10:30 : 7", true, 7},
           {";A list : ", false, 0},
           {";A list :", false, 0},
           {";A list 12345", false, 0},
           {";12345", false, 0},
           {";:5", true, 5},
           {";", false, 0},
           {"", false, 0},
           {":5", false, 0},
           {";A list : 1 2", false, 0},
       }) {
    const ListCrc crc = CheckListCrc(c.first + "\r\n" + body);
    EXPECT_EQ(crc.found, c.found) << c.first;
    if (c.found) {
      EXPECT_EQ(crc.stated, c.stated) << c.first;
    }
  }
  // A last line without its line end counts without one.
  const std::string cut = body.substr(0, body.size() - 2);
  EXPECT_TRUE(CheckListCrc(";A cut : " + std::to_string(Crc16(cut)) + "\r\n" + cut).Good());
}

// A distribution list: the header with the CRC of body, CR LF, Ctrl+Z.
std::string Distribution(int day, const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& l : lines) body += l + "\r\n";
  return ";A FidoNet Nodelist for day " + std::to_string(day) + " -- Day number " + std::to_string(day) +
         " : " + std::to_string(Crc16(body)) + "\r\n" + body + "\x1A";
}

// A nodediff from old to new: the lines both share at the front and back copied, the rest deleted
// and added, the header replaced.
std::string MakeDiff(const std::string& oldText, const std::string& newText) {
  const auto lines = [](const std::string& t) {
    std::vector<std::string> v;
    std::string cut = t.substr(0, t.find('\x1A'));
    for (size_t at = 0; at < cut.size();) {
      const size_t end = cut.find("\r\n", at);
      v.push_back(cut.substr(at, end - at));
      at = end + 2;
    }
    return v;
  };
  const std::vector<std::string> a = lines(oldText), b = lines(newText);
  size_t front = 1;
  while (front < a.size() && front < b.size() && a[front] == b[front]) ++front;
  size_t back = 0;
  while (back + front < a.size() && back + front < b.size() &&
         a[a.size() - 1 - back] == b[b.size() - 1 - back])
    ++back;
  std::string d = a[0] + "\r\nD1\r\nA1\r\n" + b[0] + "\r\n";
  if (front > 1) d += "C" + std::to_string(front - 1) + "\r\n";
  d += "D" + std::to_string(a.size() - back - front) + "\r\nA" + std::to_string(b.size() - back - front) +
       "\r\n";
  for (size_t i = front; i < b.size() - back; ++i) d += b[i] + "\r\n";
  if (back > 0) d += "C" + std::to_string(back) + "\r\n";
  return d + "\x1A";
}

const std::vector<std::string> kWeek1 = {"Zone,2,Europe,X,Y,-,300", "Host,5020,Moscow,M,Z,-,300",
                                         ",1,One,M,Z,-,300",        ",2,Two,M,Z,-,300",
                                         ",3,Three,M,Z,-,300",      "Host,5030,Tver,T,Z,-,300"};
const std::vector<std::string> kWeek2 = {"Zone,2,Europe,X,Y,-,300", "Host,5020,Moscow,M,Z,-,300",
                                         ",1,One,M,Z,-,300",        ",2,Two_Changed,M,Z,-,300",
                                         ",4,Four,M,Z,-,300",       "Host,5030,Tver,T,Z,-,300"};
const std::vector<std::string> kWeek3 = {"Zone,2,Europe,X,Y,-,300", "Host,5020,Moscow,M,Z,-,300",
                                         ",4,Four,M,Z,-,300", "Host,5030,Tver,T,Z,-,300",
                                         ",5,Five,T,Z,-,300"};

TEST(Nodelist, TwoDiffsGiveTheListTheyWereMadeFrom) {
  const std::string one = Distribution(345, kWeek1), two = Distribution(352, kWeek2),
                    three = Distribution(359, kWeek3);
  std::string out, why;
  ASSERT_TRUE(ApplyNodediff(one, MakeDiff(one, two), out, why)) << why;
  EXPECT_EQ(out, two);
  ASSERT_TRUE(ApplyNodediff(out, MakeDiff(two, three), out, why)) << why;
  EXPECT_EQ(out, three);
  // The old list with other line ends (a copy made on Unix, or an old Mac's): the same list comes
  // out, CR LF throughout. So it does from a list whose last line has no line end.
  for (const std::string end : {"\n", "\r"}) {
    std::string other = one;
    for (size_t at = 0; (at = other.find("\r\n", at)) != std::string::npos; at += end.size())
      other.replace(at, 2, end);
    std::string made;
    ASSERT_TRUE(ApplyNodediff(other, MakeDiff(one, two), made, why)) << why;
    EXPECT_EQ(made, two) << (end == "\n" ? "LF" : "CR");
  }
  std::string made;
  ASSERT_TRUE(ApplyNodediff(one.substr(0, one.size() - 3) + "\x1A", MakeDiff(one, two), made, why)) << why;
  EXPECT_EQ(made, two) << "the last line without its line end";
  // The list made in the memory the old one lies in: a longer first line must not write over the
  // lines still to be copied.
  const std::string longer = ";A FidoNet Nodelist for a day with a much longer first line : 1\r\n" +
                             two.substr(two.find("\r\n") + 2);
  made = one;
  ASSERT_TRUE(ApplyNodediff(made, MakeDiff(one, longer), made, why)) << why;
  EXPECT_EQ(made, longer);
  made = MakeDiff(one, longer);  // so in the memory the diff lies in
  ASSERT_TRUE(ApplyNodediff(one, made, made, why)) << why;
  EXPECT_EQ(made, longer);
  struct Case {
    const char* what;
    std::string diff;
  };
  for (const Case& c : std::vector<Case>{
           {"made for another list", MakeDiff(two, three)},
           {"copies past the end", one.substr(0, one.find("\r\n")) + "\r\nC99\r\n"},
           {"copies a line past the end", one.substr(0, one.find("\r\n")) + "\r\nC8\r\n"},
           {"deletes past the end", one.substr(0, one.find("\r\n")) + "\r\nD6\r\nD3\r\n"},
           {"adds more than it has", one.substr(0, one.find("\r\n")) + "\r\nA3\r\nx\r\n"},
           {"a line that is no command", one.substr(0, one.find("\r\n")) + "\r\nX1\r\n"},
           {"empty", ""},
       }) {
    std::string kept = "untouched";
    EXPECT_FALSE(ApplyNodediff(one, c.diff, kept, why)) << c.what;
    EXPECT_EQ(kept, "untouched") << c.what;
  }
  // A count is digits only, in a list long enough for what a stray byte would make of it (":0"
  // read as digits is 100, "1/" is 9).
  std::vector<std::string> many;
  for (int n = 1; n <= 120; ++n) many.push_back("," + std::to_string(n) + ",N,M,Z,-,300");
  const std::string big = Distribution(345, many);
  for (const std::string count : {"C:0", "C1/", "D:0", "C1x1"}) {
    std::string kept = "untouched";
    EXPECT_FALSE(ApplyNodediff(big, big.substr(0, big.find("\r\n")) + "\r\n" + count + "\r\n", kept, why))
        << count;
    EXPECT_EQ(kept, "untouched") << count;
  }
  // A diff that copies much before it adds, made in the memory it lies in: what it copies must not
  // write over the lines it has still to add.
  made.reserve(4096);  // room enough that the list is made where the diff lies, not elsewhere
  made = one.substr(0, one.find("\r\n")) + "\r\nC7\r\nA1\r\n,9,Nine,M,Z,-,300\r\n";
  ASSERT_TRUE(ApplyNodediff(one, made, made, why)) << why;
  EXPECT_EQ(made, one.substr(0, one.size() - 1) + ",9,Nine,M,Z,-,300\r\n\x1A");
}

// The lines of text up to Ctrl+Z, the plain way: CR LF, CR or LF ends a line; the last one may
// have no line end.
std::vector<std::string> PlainLines(const std::string& text) {
  const std::string body = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  for (size_t at = 0; at < body.size();) {
    const size_t end = std::min(body.find_first_of("\r\n", at), body.size());
    lines.push_back(body.substr(at, end - at));
    at = end + (body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// A nodediff carried out the plain way, line by line: its first line is the old list's; then
// each command is a letter and one to five digits: A adds the lines after it, C copies and D
// drops lines of the old list, none past its end. The list comes out CR LF throughout, with
// Ctrl+Z after it.
bool PlainNodediff(const std::string& oldText, const std::string& diffText, std::string& out) {
  const std::vector<std::string> old = PlainLines(oldText), diff = PlainLines(diffText);
  if (old.empty() || diff.empty() || diff[0] != old[0]) return false;
  std::string made;
  size_t from = 0;
  for (size_t i = 1; i < diff.size(); ++i) {
    const std::string& c = diff[i];
    if (c.size() < 2 || c.size() > 6 || c.find_first_not_of("0123456789", 1) != std::string::npos)
      return false;
    const size_t n = std::stoul(c.substr(1));
    if (c[0] == 'A' && n <= diff.size() - 1 - i) {
      for (size_t k = 0; k < n; ++k) made += diff[++i] + "\r\n";
    } else if ((c[0] == 'C' || c[0] == 'D') && n <= old.size() - from) {
      for (size_t k = 0; c[0] == 'C' && k < n; ++k) made += old[from + k] + "\r\n";
      from += n;
    } else {
      return false;
    }
  }
  out = made + "\x1A";
  return true;
}

// Old lists of every kind (CR LF throughout as they are sent out, or any mixture of line ends, the
// last line with or without one, Ctrl+Z or not) and diffs that fit them or miss by one (a count
// one past the end, a line that is no command): the applier does what the plain reading does.
TEST(Nodelist, ANodediffDoesWhatThePlainReadingOfItsCommandsDoes) {
  unsigned seed = 11;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % n;
  };
  const char* const ends[] = {"\r\n", "\n", "\r"};
  const auto line = [&next]() {
    std::string l;
    for (unsigned k = next(14); k > 0; --k) l += ",A1Cz;D0 "[next(9)];
    return l;
  };
  int applied = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool crlf = next(2) == 0;
    // The first line: a list's, or empty, or one that reads as a command (which it is not).
    const char* const firsts[] = {"", "C1", "A1", "D2"};
    std::string old = round % 10 < 4 ? firsts[round % 10] : ";Header " + std::to_string(round);
    std::vector<std::string> oldLines = {old};
    old += ends[crlf ? 0 : next(3)];
    for (unsigned n = next(12); n > 0; --n) {
      oldLines.push_back(line());
      old += oldLines.back() + ends[crlf ? 0 : next(3)];
    }
    if (next(5) == 0) old.erase(old.size() - (old.ends_with("\r\n") ? 2 : 1));  // no line end last
    if (next(5) == 0) old += "\x1A" + line() + "\r\n";
    // The commands: each fits what is left, but one of them may miss by one.
    const bool miss = next(3) == 0;
    const size_t missAt = next(6);
    std::string diff =
        (next(30) == 0 ? oldLines[0] + "x" : oldLines[0]) + ends[next(3)];  // or another list's
    size_t left = PlainLines(old).size(), step = 0;
    while (left > 0 || next(3) == 0) {
      const unsigned kind = next(3);
      size_t n = kind == 2 ? next(4) : (left == 0 ? 0 : 1 + next(static_cast<unsigned>(left)));
      const bool off = miss && step++ == missAt;
      if (off) n = kind == 2 ? n + 1 : left + 1;
      if (off && next(4) == 0) {  // a line that is no command, or no command of a diff
        const char* const bad[] = {"X1", "C", "C123456", "C000001", "C1x1", "C/1", "C:1", "c1"};
        diff += std::string(bad[next(8)]) + ends[next(3)];
        break;
      }
      std::string count = std::to_string(n);
      if (next(4) == 0) count.insert(0, 5 - std::min<size_t>(5, count.size()), '0');  // five digits
      diff += std::string(1, "CDA"[kind]) + count + ends[next(3)];
      if (kind == 2) {
        const size_t given = off ? n - 1 : n;  // an A that misses has a line fewer after it
        for (size_t k = 0; k < given; ++k) diff += line() + ends[next(3)];
        if (off) break;
      } else {
        left -= std::min(n, left);
      }
      if (off) break;
    }
    if (next(8) == 0) diff += "\x1A";
    std::string want, got = "untouched", why;
    const bool plain = PlainNodediff(old, diff, want);
    ASSERT_EQ(ApplyNodediff(old, diff, got, why), plain) << Printable(old) << "\n"
                                                         << Printable(diff) << "\n"
                                                         << why;
    if (plain) {
      ASSERT_EQ(got, want) << Printable(old) << "\n" << Printable(diff);
      ++applied;
    } else {
      EXPECT_EQ(got, "untouched");
      EXPECT_FALSE(why.empty());
      ++refused;
    }
  }
  EXPECT_GT(applied, 1000);
  EXPECT_GT(refused, 500);
  // A list of nothing (or of nothing before Ctrl+Z) takes no diff, not even one whose first line is
  // empty as its own is.
  for (const std::string empty : {"", "\x1A;Header\r\n"}) {
    std::string out = "untouched", why;
    EXPECT_FALSE(ApplyNodediff(empty, "\r\nA1\r\nx\r\n", out, why)) << Printable(empty);
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(why.empty());
  }
}

TEST(Nodelist, ADirectoryGivesItsNewestGoodListWithItsDiffsApplied) {
  TempTree tree;
  const std::string one = Distribution(345, kWeek1), two = Distribution(352, kWeek2),
                    three = Distribution(359, kWeek3);
  const auto at = [&tree](const std::string& path, time_t when) {
    struct utimbuf t {
      when, when
    };
    utime(tree.Path(path).c_str(), &t);
  };
  tree.File("week/NODELIST.345", one);
  tree.File("week/NODEDIFF.352", MakeDiff(one, two));
  tree.File("week/NODEDIFF.359", MakeDiff(two, three));
  tree.File("week/NODEDIFF.338", MakeDiff(Distribution(338, kWeek3), one));  // for an older list: not used
  at("week/NODELIST.345", 1000000000);
  // The diffs' times the wrong way round: the second waits for the first, in another pass.
  tree.File("backwards/NODELIST.345", one);
  tree.File("backwards/NODEDIFF.352", MakeDiff(one, two));
  tree.File("backwards/NODEDIFF.359", MakeDiff(two, three));
  at("backwards/NODELIST.345", 1000000000);
  at("backwards/NODEDIFF.359", 1000000100);
  // The second diff damaged: the list of the first diff is the last good one.
  std::string damaged = MakeDiff(two, three);
  damaged[damaged.find("Five")] = 'V';
  tree.File("damaged/NODELIST.345", one);
  tree.File("damaged/NODEDIFF.352", MakeDiff(one, two));
  tree.File("damaged/NODEDIFF.359", damaged);
  // The newest list damaged: the older good one is read.
  std::string badList = two;
  badList[badList.find("Four")] = 'f';
  tree.File("badlist/NODELIST.345", one);
  tree.File("badlist/NODELIST.352", badList);
  at("badlist/NODELIST.345", 1000000000);
  // Every list damaged: the newest is read as it is, and said.
  std::string badOld = one;
  badOld[badOld.find("Three")] = 't';
  tree.File("allbad/NODELIST.345", badOld);
  tree.File("allbad/NODELIST.352", badList);
  at("allbad/NODELIST.345", 1000000000);
  struct Case {
    std::string dir;
    std::string text;     // the list read, byte for byte
    std::string name;     // the file that gave it
    std::string problem;  // what the reason says, in part
  };
  for (const Case& c : std::vector<Case>{
           {"week", three, "NODEDIFF.359", ""},
           {"backwards", three, "NODEDIFF.359", ""},
           {"damaged", two, "NODEDIFF.352", "NODEDIFF.359: CRC не сходится, взят NODEDIFF.352"},
           {"badlist", one, "NODELIST.345", "NODELIST.352: CRC не сходится, взят NODELIST.345"},
           {"allbad", badList, "NODELIST.352", "NODELIST.352: CRC не сходится, взят как есть"},
           // Named, it is read, and said.
           {"badlist/NODELIST.352", badList, "NODELIST.352", "NODELIST.352: CRC не сходится, взят как есть"},
       }) {
    std::vector<NamedList> lists;
    std::string problem;
    ASSERT_TRUE(ReadNodelistFile(tree.Path(c.dir), lists, problem)) << c.dir << ": " << problem;
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].list.Text(), c.text) << c.dir;
    EXPECT_EQ(lists[0].name, c.name) << c.dir;
    if (c.problem.empty())
      EXPECT_EQ(problem, "") << c.dir;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.dir << ": " << problem;
  }
}

// An archive of the files given (name and text, in this order), in a format libarchive writes,
// through filter (gzip, ...); with a directory's entry first when directoryFirst is given.
// A name in links is a symbolic link to its text instead of a file.
std::string PackAll(int format, const std::vector<std::pair<std::string, std::string>>& files,
                    int filter = ARCHIVE_FILTER_NONE, const char* directoryFirst = nullptr,
                    const std::vector<std::string>& links = {}) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(a, filter);
  if (format == ARCHIVE_FORMAT_ZIP) archive_write_set_options(a, "zip:compression=deflate");
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  if (directoryFirst != nullptr) {
    archive_entry* d = archive_entry_new();
    archive_entry_set_pathname(d, directoryFirst);
    archive_entry_set_filetype(d, AE_IFDIR);
    archive_entry_set_perm(d, 0755);
    archive_write_header(a, d);
    archive_entry_free(d);
  }
  for (const auto& [name, text] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_perm(e, 0644);
    if (std::find(links.begin(), links.end(), name) != links.end()) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, text.c_str());
      archive_write_header(a, e);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
      archive_write_header(a, e);
      archive_write_data(a, text.data(), text.size());
    }
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string Pack(int format, const std::string& name, const std::string& text,
                 int filter = ARCHIVE_FILTER_NONE, const char* directoryFirst = nullptr) {
  return PackAll(format, {{name, text}}, filter, directoryFirst);
}

TEST(Nodelist, PackedListsAreReadThroughTheSamePath) {
  TempTree tree;
  const std::string one = Distribution(345, kWeek1), two = Distribution(352, kWeek2);
  tree.File("zip/NODELIST.Z45", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.345", Lines("\r\n")));
  tree.File("7z/NODELIST.7z", Pack(ARCHIVE_FORMAT_7ZIP, "NODELIST.345", Lines("\r\n")));
  tree.File("file.zip", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.345", Lines("\r\n")));
  tree.File("diff/NODELIST.Z45", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.345", one));
  tree.File("diff/NODEDIFF.Z52", Pack(ARCHIVE_FORMAT_ZIP, "NODEDIFF.352", MakeDiff(one, two)));
  tree.File("huge.zip", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.345", std::string((16 << 20) + 1, ';')));
  tree.File("arj/NODELIST.J45", std::string("\x60\xEA", 2) + "rest of an archive");
  tree.File("arc/NODELIST.A45", std::string("\x1A\x08", 2) + "NODELIST.345");
  tree.File("broken.zip", std::string("PK\x03\x04", 4) + "not really");
  tree.File("bad.xz", std::string("\xFD"
                                  "7zXZ\0\0\x04",
                                  8) +
                          "garbage: the reason libarchive gives holds ': '");
  tree.File("empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  tree.File("dir.zip",
            Pack(ARCHIVE_FORMAT_ZIP, "nl/NODELIST.345", Lines("\r\n"), ARCHIVE_FILTER_NONE, "nl/"));
  tree.File("NODELIST.345.gz", Pack(ARCHIVE_FORMAT_RAW, "NODELIST.345", Lines("\r\n"), ARCHIVE_FILTER_GZIP));
  // gzip keeps no size: an oversized list is refused while it is unpacked.
  tree.File("huge.gz",
            Pack(ARCHIVE_FORMAT_RAW, "NODELIST.345", std::string((16 << 20) + 1, ';'), ARCHIVE_FILTER_GZIP));
  tree.File("NODELIST.L45", std::string("\x21\x00-lh5-", 7) + "not really");  // LHA's header
  struct Case {
    std::string path;
    size_t nodes;
    std::string problem;
  };
  for (const Case& c : std::vector<Case>{
           {"zip", 12, ""},
           {"7z", 12, ""},
           {"file.zip", 12, ""},
           {"diff", 6, ""},
           {"huge.zip", 0, "больше 16 МБ"},
           {"arj", 0, "ARJ: libarchive"},
           {"arc", 0, "ARC: libarchive"},
           {"broken.zip", 0, "broken.zip: архив ZIP не читается"},
           {"empty.zip", 0, "empty.zip: в архиве нет файла"},
           {"bad.xz", 0, "bad.xz: архив xz не читается (Lzma library error, "},
           {"dir.zip", 12, ""},
           {"NODELIST.345.gz", 12, ""},
           {"huge.gz", 0, "больше 16 МБ"},
           {"NODELIST.L45", 0, "архив LHA не читается"},
       }) {
    std::vector<NamedList> lists;
    std::string problem;
    EXPECT_EQ(ReadNodelistFile(tree.Path(c.path), lists, problem), c.nodes > 0) << c.path << ": " << problem;
    EXPECT_EQ(lists.empty() ? 0 : lists[0].list.Size(), c.nodes) << c.path;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    if (problem.find("архив") != std::string::npos) {  // libarchive's own reason holds no ": " after ours
      EXPECT_EQ(problem.find(": "), problem.rfind(": ")) << problem;
    }
  }
  std::vector<NamedList> lists;
  std::string problem;
  ASSERT_TRUE(ReadNodelistFile(tree.Path("diff"), lists, problem));
  EXPECT_EQ(lists[0].list.Text(), two);
}

TEST(Nodelist, TheNewestFileIsChosenByTimeThenByDayNumber) {
  TempTree tree;
  const auto at = [&tree](const std::string& path, time_t when) {
    struct utimbuf t {
      when, when
    };
    utime(tree.Path(path).c_str(), &t);
  };
  const std::string old = "Zone,2,Old,X,Y,-,300\r\n";
  tree.File("same/NODELIST.338", old);
  tree.File("same/NODELIST.345", Lines("\r\n"));
  tree.File("wrap/NODELIST.360", old);
  tree.File("wrap/NODELIST.003", Lines("\r\n"));
  tree.File("dir/NODELIST.345", Lines("\r\n"));
  tree.Mkdir("dir/NODELIST.352");
  MakeHostile(Hostile::kFifo, tree.Path("dir/NODELIST.359"), "");
  tree.File("dir/NODELIST.~59", "not the list: an editor's copy\r\n");
  tree.File("weeks/NODELIST.345", old);
  tree.File("weeks/NODELIST.359", Lines("\r\n"));
  tree.File("weeks/NODELIST.352", old);
  tree.File("stem/PNT5020.100", old);
  tree.File("stem/PNT5020.107", Lines("\r\n"));
  tree.File("stem/other.107", old);
  for (const char* path : {"same/NODELIST.338", "same/NODELIST.345", "wrap/NODELIST.360", "wrap/NODELIST.003",
                           "stem/PNT5020.100", "stem/PNT5020.107", "weeks/NODELIST.345", "weeks/NODELIST.352",
                           "weeks/NODELIST.359"})
    at(path, 1000000000);  // equal times
  at("dir/NODELIST.345", 1000000000);
  at("dir/NODELIST.352", 1100000000);
  at("dir/NODELIST.359", 1100000000);
  at("dir/NODELIST.~59", 1200000000);
  for (const char* dir : {"same", "wrap", "weeks", "dir", "stem/PNT5020"}) {
    std::vector<NamedList> lists;
    std::string problem;
    ASSERT_TRUE(ReadNodelistFile(tree.Path(dir), lists, problem)) << dir << ": " << problem;
    EXPECT_EQ(lists[0].list.Size(), 12u) << dir;
    EXPECT_EQ(problem, "") << dir << ": nothing else was tried";
  }
}

// What the newest file of a directory may be instead of the list: each is said, with its name,
// and the next file that is a list is read. A packed list is found in its archive by its name.
TEST(Nodelist, TheNewestFileThatIsAListIsReadAndEveryOtherIsSaid) {
  TempTree tree;
  const auto at = [&tree](const std::string& path, time_t when) {
    struct utimbuf t {
      when, when
    };
    utime(tree.Path(path).c_str(), &t);
  };
  const std::string old = Distribution(362, kWeek1), fresh = Distribution(4, kWeek2);
  const std::string diz = "FidoNet nodelist for day 004, zones 1-6\r\n";
  static constexpr char kGarbage[] =
      "\x7F"
      "ELF\x02\x01\x01\0\0\0\x03\0>\0\x01\0\0\0\x10\x20";
  struct Dir {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // in the order of their times, oldest first
    bool sameTime;
    std::string text, from, problem;  // the list read, the file it came from, what is said
  };
  for (const Dir& d : std::vector<Dir>{
           {"garbage",
            {{"NODELIST.362", old}, {"NODELIST.004", std::string(kGarbage, sizeof kGarbage)}},
            false,
            old,
            "NODELIST.362",
            "NODELIST.004: не нодлист, взят NODELIST.362"},
           {"comments only",
            {{"NODELIST.362", old}, {"NODELIST.004", ";A\r\n;S nothing\r\n"}},
            false,
            old,
            "NODELIST.362",
            "NODELIST.004: в нодлисте нет узлов, взят NODELIST.362"},
           {"description first",
            {{"NODELIST.Z62", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.362", old)},
             {"NODELIST.Z04", PackAll(ARCHIVE_FORMAT_ZIP, {{"FILE_ID.DIZ", diz}, {"NODELIST.004", fresh}})}},
            false,
            fresh,
            "NODELIST.Z04",
            ""},
           {"description only",
            {{"NODELIST.Z62", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.362", old)},
             {"NODELIST.Z04", Pack(ARCHIVE_FORMAT_ZIP, "FILE_ID.DIZ", diz)}},
            false,
            old,
            "NODELIST.Z62",
            "NODELIST.Z04: не нодлист, взят NODELIST.Z62"},
           {"a list of another name before the list",
            {{"NODELIST.Z04", PackAll(ARCHIVE_FORMAT_ZIP, {{"NODEDIFF.004", diz}, {"NODELIST.004", fresh}})}},
            false,
            fresh,
            "NODELIST.Z04",
            ""},
           {"the list in a directory of the archive",
            {{"NODELIST.Z04",
              PackAll(ARCHIVE_FORMAT_ZIP, {{"nl/NODEDIFF.004", diz}, {"nl/NODELIST.004", fresh}})}},
            false,
            fresh,
            "NODELIST.Z04",
            ""},
           {"a link of the list's name before it",
            {{"NODELIST.Z04",
              PackAll(ARCHIVE_FORMAT_ZIP, {{"NODELIST.004", "elsewhere"}, {"nl/NODELIST.004", fresh}},
                      ARCHIVE_FILTER_NONE, nullptr, {"NODELIST.004"})}},
            false,
            fresh,
            "NODELIST.Z04",
            ""},
           // A packed name gives two digits of the day: Z04 follows Z62 at the year's turn.
           {"packed at the year's turn",
            {{"NODELIST.Z62", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.362", old)},
             {"NODELIST.Z04", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.004", fresh)}},
            true,
            fresh,
            "NODELIST.Z04",
            ""},
           {"plain and packed at the year's turn",
            {{"NODELIST.362", old}, {"NODELIST.Z04", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.004", fresh)}},
            true,
            fresh,
            "NODELIST.Z04",
            ""},
           {"packed across a hundred days",
            {{"NODELIST.Z97", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.297", old)},
             {"NODELIST.Z04", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.304", fresh)}},
            true,
            fresh,
            "NODELIST.Z04",
            ""},
           {"a truncated archive",
            {{"NODELIST.362", old},
             {"NODELIST.Z04", Pack(ARCHIVE_FORMAT_ZIP, "NODELIST.004", fresh).substr(0, 200)}},
            false,
            old,
            "NODELIST.362",
            "NODELIST.Z04: архив ZIP не читается"},
       }) {
    time_t when = 1000000000;
    for (const auto& [name, text] : d.files) {
      tree.File(d.name + "/" + name, text);
      at(d.name + "/" + name, when);
      if (!d.sameTime) when += 100;
    }
    std::vector<NamedList> lists;
    std::string problem;
    ASSERT_TRUE(ReadNodelistFile(tree.Path(d.name), lists, problem)) << d.name << ": " << problem;
    ASSERT_EQ(lists.size(), 1u) << d.name;
    EXPECT_EQ(lists[0].list.Text(), d.text) << d.name;
    EXPECT_EQ(lists[0].name, d.from) << d.name;
    EXPECT_EQ(problem.substr(0, d.problem.size()), d.problem) << d.name << ": " << problem;
    if (d.problem.empty()) {
      EXPECT_EQ(problem, "") << d.name;
    }
  }
}

// An archive named other than its list: the first entry with a day number, else the first that is
// no description.
TEST(Nodelist, InAnArchiveOfAnotherNameTheFirstListLikeEntryIsRead) {
  TempTree tree;
  const std::string list = Distribution(4, kWeek2), other = Distribution(362, kWeek1);
  const std::string diz = "FidoNet nodelist for day 004\r\n";
  tree.File("a.zip", PackAll(ARCHIVE_FORMAT_ZIP, {{"NODELIST.004", list}, {"PNT5020.004", other}}));
  tree.File("b.zip", PackAll(ARCHIVE_FORMAT_ZIP, {{"FILE_ID.DIZ", diz}, {"nodelist.txt", list}}));
  tree.File("c.zip", PackAll(ARCHIVE_FORMAT_ZIP, {{"readme", diz}, {"NODELIST.004", list}}));
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
    std::vector<NamedList> lists;
    std::string problem;
    ASSERT_TRUE(ReadNodelistFile(tree.Path(name), lists, problem)) << name << ": " << problem;
    EXPECT_EQ(lists[0].list.Text(), list) << name;
  }
}

TEST(Nodelist, AnOversizedListIsRefusedAtOpen) {
  TempTree tree;
  MakeHostile(Hostile::kHugeSparse, tree.Path("huge"), "");
  std::string text = "untouched", why;
  EXPECT_FALSE(ReadListFile(tree.Path("huge"), kNodelistMostBytes, text, why));
  EXPECT_EQ(why, "больше 16 МБ, не нодлист");
  EXPECT_EQ(text, "untouched");
}

TEST(KnownNodes, SeveralListsEachNamedAndTheFirstListingWins) {
  TempTree tree;
  tree.File("nl/NODELIST.345", Lines("\r\n"));
  tree.File("pnt/PNT5020.345", ";A points\r\nBoss,2:5020/17\r\n,7,Point_Seven,Moscow,Pavel,-,300,IBN\r\n");
  tree.File("mine.lst",
            "Host,5020,My_Own_Host,Moscow,Me,-,300\r\n,17,Overridden,X,Y,-,300\r\n,999,My_Link,Moscow,Me,-,"
            "300\r\n");
  MakeHostile(Hostile::kFifo, tree.Path("fifo"), "");
  // The first reason is kept: the lists read after it say nothing over it. It names the path
  // that gave nothing, and no list in its place.
  const KnownNodes known =
      LoadKnownNodes(tree.Path("nl") + " | " + tree.Path("missing") + " | " + tree.Path("pnt/PNT5020") + "|" +
                         tree.Path("fifo") + "|" + tree.Path("mine.lst"),
                     "", 2);
  ASSERT_EQ(known.lists.size(), 3u);
  EXPECT_EQ(known.lists[0].name, "NODELIST.345");
  EXPECT_EQ(known.lists[1].name, "PNT5020.345");
  EXPECT_EQ(known.lists[2].name, "mine.lst");
  EXPECT_NE(known.problem.find("missing"), std::string::npos) << known.problem;
  EXPECT_NE(known.failed.find("missing"), std::string::npos) << known.failed;
  EXPECT_EQ(known.taken, "");
  struct Case {
    std::string address;
    std::string name, bossName, from;
    bool internet;  // the list's IBN or INA, its own
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/17", "Station Seventeen", "", "NODELIST.345", true},
           {"2:5020/17.7", "Point Seven", "Station Seventeen", "PNT5020.345", true},
           {"2:5020/17.9", "Station Seventeen", "Station Seventeen", "NODELIST.345",
            false},  // its boss's flags
           {"2:5020/999", "My Link", "", "mine.lst", false},
       }) {
    FidoAddress a;
    ASSERT_TRUE(ParseFidoAddress(c.address, 2, a));
    const NodeInfo info = LookUpNode(known, a);
    EXPECT_TRUE(info.Known()) << c.address;
    EXPECT_EQ(info.words.name, c.name) << c.address;
    EXPECT_EQ(info.bossWords.name, c.bossName) << c.address;
    EXPECT_EQ(info.from == nullptr ? "" : info.from->name, c.from) << c.address;
    EXPECT_EQ(info.Internet(), c.internet) << c.address;
  }
}

TEST(KnownNodes, TheHintIsWhatAttachDoesDomainIncluded) {
  TempTree tree;
  tree.File("binkd.cfg", "domain fidonet " + tree.Path("outb") +
                             " 2\n"
                             "domain fido alias-for fidonet\n"
                             "address 2:5020/999@fidonet\n"
                             "node 2:5020/17 f17.example pw\n"
                             "node 2:5020/888 -\n"
                             "node 5020/889\n");
  tree.File("attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\n");
  KnownNodes known = LoadKnownNodes("", tree.Path("binkd.cfg"));
  EXPECT_EQ(known.binkdZone, 2);
  struct Case {
    std::string address;
    BinkdHint hint;
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/17", BinkdHint::kCalls},
           {"2:5020/17@fidonet", BinkdHint::kCalls},
           {"2:5020/17@FIDO", BinkdHint::kCalls},  // an alias, any letter case
           {"2:5020/17@other", BinkdHint::kUnknownDomain},
           {"2:5020/888", BinkdHint::kNotCalled},  // a node line without hosts
           {"2:5020/889", BinkdHint::kNotCalled},
           {"2:5020/1", BinkdHint::kNoLine},
       }) {
    FidoAddress a;
    ASSERT_TRUE(ParseFidoAddress(c.address, 2, a));
    EXPECT_EQ(LookUpNode(known, a).Hint(), c.hint) << c.address;
  }
  // attach.exe agrees: the unknown domain is its exit 2; attach.ini's own OUTBOUND takes any.
  Outbound out;
  FidoAddress a;
  std::string message;
  std::vector<std::string> warnings;
  EXPECT_EQ(ResolveAddress(tree.Path("no.ini"), "2:5020/17@other", out, a, message, warnings,
                           tree.Path("binkd.cfg")),
            AttachError::kBadAddress);
  EXPECT_EQ(ResolveAddress(tree.Path("no.ini"), "2:5020/17@fido", out, a, message, warnings,
                           tree.Path("binkd.cfg")),
            AttachError::kNone);
  EXPECT_FALSE(AttachIniTakesAnyDomain(tree.Path("no.ini")));
  EXPECT_TRUE(AttachIniTakesAnyDomain(tree.Path("attach.ini")));
  known.anyDomain = true;
  ASSERT_TRUE(ParseFidoAddress("2:5020/17@other", 2, a));
  EXPECT_EQ(LookUpNode(known, a).Hint(), BinkdHint::kCalls);
  EXPECT_EQ(BinkdHintText(BinkdHint::kNotCalled), "binkd не звонит");
  EXPECT_EQ(BinkdHintText(BinkdHint::kUnknownDomain), "binkd: нет домена");
  EXPECT_EQ(BinkdHintText(BinkdHint::kNoLine, true), "binkd: нет node (IBN)");
}

}  // namespace
}  // namespace zelkor
