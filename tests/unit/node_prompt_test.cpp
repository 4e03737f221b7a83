#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>

#include "base/cp866.h"
#include "nodelist/known_nodes.h"
#include "nodelist/nodelist.h"
#include "screen/keystrokes.h"
#include "send/node_row.h"
#include "terminal/charset.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

// A list of one's own: no CRC on its first line.
const char kNodelist[] =
    ";A FidoNet Nodelist for Friday, December 11, 2026 -- Day number 345\r\n"
    "Zone,2,Europe,Finland,Zone_Coordinator,-Unpublished-,300,CM\r\n"
    "Host,5020,Moscow_Net,Moscow,Net_Coordinator,-Unpublished-,300,CM\r\n"
    ",17,Station_Seventeen,Moscow,Ivan_Petrov,-Unpublished-,300,IBN\r\n"
    "Hub,100,Hub_Hundred,Zelenograd,Anna_Smirnova,-Unpublished-,300,XA\r\n"
    "Down,103,Gone_Down,Kaluga,Petr_Vasin,-Unpublished-,300\r\n";

// An attach.exe that writes the address of each send into home/sent.
const char kRecordingAttach[] = "#!/bin/sh\necho \"$2\" >> \"$(dirname \"$0\")/sent\"\n";

// A program to send a.txt from disk/ with attach (a script) in its home, the list in nodelist/.
void PrepareSend(TestProgram& t, const std::string& attach = kRecordingAttach, mode_t mode = 0755,
                 const std::string& list = kNodelist) {
  t.tree.File("home/attach.exe", attach);
  chmod(t.tree.Path("home/attach.exe").c_str(), mode);
  t.tree.File("disk/a.txt", "aaa");
  t.tree.File("nodelist/NODELIST.345", list);
  t.ini = "OUTDIR " + t.tree.Dir("disk") + "\n";
}

struct NodePrompt : ::testing::Test {
  TestProgram t;
  NodePrompt() { PrepareSend(t); }
  std::string Sent() { return t.tree.Exists("home/sent") ? t.tree.Read("home/sent") : ""; }
  // Marks a.txt and presses F5, then the keys.
  void Send(std::initializer_list<uint16_t> keys) {
    t.console.Type({kKeyDown, kKeySpace, KeyF(5)});
    t.console.Type(keys);
  }
  // Each third row the prompt showed (its text, trailing blanks cut) with the attribute it had.
  std::map<std::string, uint8_t> rows;
  void RecordRows() {
    t.console.onShow = [this](const ScreenKit& kit) {
      if (kit.TextAt(12, 8, 1) != "╒" || kit.TextAt(12, 36, 12).find("Система") == std::string::npos) return;
      std::string text = kit.TextAt(15, 10, 61);
      text.erase(text.find_last_not_of(' ') + 1);
      rows[text] = kit.At(15, 10).attr;
    };
  }
};

// The list as it is sent out: its first line carries the CRC of the lines after it.
std::string Distribution(const std::string& day, const std::string& body) {
  return ";A FidoNet Nodelist for day " + day + " -- Day number " + day + " : " +
         std::to_string(Crc16(body)) + "\r\n" + body + "\x1A";
}

TEST_F(NodePrompt, TheThirdRowFollowsEveryKeystroke) {
  t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
  t.tree.File("etc/binkd.cfg", "address 2:5020/999\nnode 5020/55 host.example pw\n");
  Send({'1', '7', kKeyBackspace, kKeyBackspace, '1', '0', '3', Ctrl('Y'), '5', '0', '2', '0', '/', '5', '5',
        kKeyBackspace, kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  const std::string station = "Station Seventeen, Moscow, Ivan Petrov";
  EXPECT_TRUE(t.console.Showed("Station Seventeen, Moscow, Ivan Petr~ │ binkd: нет node (IBN)"))
      << "2:5020/17";
  EXPECT_TRUE(t.console.Showed("неполный адрес: нет номера узла (сеть Moscow Net)")) << "2:5020/";
  EXPECT_TRUE(t.console.Showed("Gone Down, Kaluga, Petr Vasin (Down)"));
  EXPECT_TRUE(t.console.Showed("│ binkd: нет node"));
  EXPECT_TRUE(t.console.Showed("нет в нодлисте")) << "5020/55, from binkd's node line";
  EXPECT_TRUE(t.console.Showed("│ binkd: node"));
  EXPECT_TRUE(t.console.Showed("неизвестный адрес: его нет ни в нодлисте, ни в binkd")) << "5020/5";
  EXPECT_EQ(Sent(), "5020/5\n");  // unknown, and still sent
}

// Six characters that come together (a paste) are drawn once, after the last is taken: no screen
// shows the field or the third row part-way.
TEST_F(NodePrompt, APasteIsDrawnOnceAfterItsLastCharacter) {
  t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
  t.console.Type({kKeyDown, kKeySpace, KeyF(5)});
  t.console.TypeBurst('1', {'7', '.', '1', '2', '3'});
  t.console.Type({kKeyEsc});
  const int before = t.console.shows;
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("на систему : 2:5020/17.123")) << before;
  for (const std::string part : {"1", "17", "17.", "17.1", "17.12"})
    EXPECT_FALSE(t.console.Showed("на систему : 2:5020/" + part + " ")) << part;
}

TEST_F(NodePrompt, DownListsMatchingNodesAndEnterTakesOne) {
  t.ini += "NODELIST " + t.tree.Path("nodelist/NODELIST.345") + "\n";
  Send({'1', kKeyDown, kKeyDown, kKeyEnter, kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("2:5020/17        Station Seventeen, Moscow, Ivan Petrov"));
  EXPECT_FALSE(t.console.Showed("2:5020/0 ")) << "2:5020/1 does not match the host";
  EXPECT_EQ(Sent(), "2:5020/100\n");
}

TEST_F(NodePrompt, ANameWordFindsTheNodeAndEscapeGoesBack) {
  t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
  Send({Ctrl('Y'), 'z', 'e', 'l', kKeyDown, kKeyEsc, kKeyDown, kKeyEnter, kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("2:5020/100       Hub Hundred, Zelenograd, Anna Smirnova"));
  EXPECT_EQ(Sent(), "2:5020/100\n");
}

TEST_F(NodePrompt, WithoutNodelistOrNodeLinesThePromptIsAsEver) {
  Send({'1', '7', kKeyDown, kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_FALSE(t.console.Showed("binkd"));
  EXPECT_FALSE(t.console.Showed("Узлы"));
  EXPECT_EQ(Sent(), "2:5020/17\n");
}

TEST_F(NodePrompt, ANodelistThatCannotBeReadIsSaidAndThePromptWorks) {
  MakeHostile(Hostile::kFifo, t.tree.Path("fifo"), "");
  t.ini += "NODELIST " + t.tree.Path("fifo") + "\n";
  Send({'1', '7', kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  // Said on the pop-up's first row, before anything is typed.
  EXPECT_TRUE(t.console.Showed("│ нодлист: " + t.tree.Path("fifo") + ": не файл"));
  EXPECT_TRUE(t.console.Showed("неизвестный адрес: нодлист не прочитан, в binkd его нет"));
  EXPECT_EQ(Sent(), "2:5020/17\n");
}

TEST_F(NodePrompt, TheNodelistsPathInTheRowIsSpelledAsTheFileSystemHasIt) {
  MakeHostile(Hostile::kFifo, t.tree.Path("ü日"), "");
  t.ini += "NODELIST " + t.tree.Path("ü日") + "\n";
  Send({kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("│ нодлист: " + t.tree.Path("ü日") + ": не файл"));
}

// The row that says why a list is not read as it is: the reason stays whole, the path gives way
// first, cut after its start.
TEST(NodeRow, TheListsProblemKeepsItsReasonWhole) {
  const std::string longDir = "/srv/fido/nodelists/received/from/the/hub/of/the/net/";
  struct Case {
    std::string failed, taken, row;
  } const kCases[] = {
      {longDir + "NODELIST.Z45: упакован (ZIP), распакуйте его", "",
       "нодлист: /sr~net/NODELIST.Z45: упакован (ZIP), распакуйте его"},
      {longDir + "NODELIST.345: No such file or directory", "",
       "нодлист: /srv~the/net/NODELIST.345: No such file or directory"},
      {longDir + ": только упакованный NODELIST.Z45 (распакуйте его)", "",
       "нодлист: только упакованный NODELIST.Z45 (распакуйте его)"},
      {longDir + "NODELIST.345: Too many levels of symbolic links", "",
       "нодлист: /s~t/NODELIST.345: Too many levels of symbolic links"},
      {"/n/NODELIST.345: больше 16 МБ, не нодлист", "", "нодлист: /n/NODELIST.345: больше 16 МБ, не нодлист"},
      // A list read in place of the newest: which, then which file failed and why.
      {"NODEDIFF.359: CRC не сходится", "NODEDIFF.352",
       "нодлист NODEDIFF.352, а не NODEDIFF.359: CRC не сходится"},
      {"NODEDIFF.359: строка 12 не команда или выходит за нодлист", "NODELIST.345",
       "нодлист NODELIST.345, а не NODEDIFF.359: строка 12 не команд~"},
      {"NODELIST.352: CRC не сходится", "NODELIST.352", "нодлист NODELIST.352 как есть: CRC не сходится"},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    KnownNodes nodes;
    nodes.failed = c.failed;
    nodes.taken = c.taken;
    const DrawnText row = NodelistProblemRow(nodes, TextCodec::Utf8());
    EXPECT_EQ(CellsOf(row), c.failed.empty() ? 0 : static_cast<int>(kNodeRowCells)) << c.failed;
    std::string text = DrawnUtf8(row);
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, c.row) << c.failed;
  }
}

// The third row with the longest texts it shows: a node's status stays in sight after long words,
// a point's before its boss's name, which is the first to give way.
TEST(NodeRow, TheStatusStaysWhenTheRowIsCut) {
  const std::string head = "Zone,2,Z,Z,Z,-Unpublished-,300\r\nHost,5020,N,N,N,-Unpublished-,300\r\n";
  struct Case {
    std::string list, typed, row;
  } const kCases[] = {
      {"Pvt,17,A_Very_Long_System_Name_Of_This_Node,Some_Place_Far,A_Long_Sysop_Name,-Unpublished-,300\r\n",
       "2:5020/17", "A Very Long System Name Of This Node~ (Pvt) │ binkd: нет node"},
      {",17,Boss_Station,Moscow,Ivan,-,300\r\nBoss,2:5020/17\r\n"
       "Pvt,7,A_Point_With_A_Long_Name,Tver_Region,Pavel_Petrovich,-,300\r\n",
       "2:5020/17.7", "A Point With A Long Name, Tver Regio~ (Pvt) │ binkd: нет node"},
      {",17,Boss,Moscow,Ivan,-,300\r\nBoss,2:5020/17\r\nPvt,7,Point,Tver,Pavel,-,300\r\n", "2:5020/17.7",
       "Point, Tver, Pavel (Pvt); поинт узла Boss   │ binkd: нет node"},
      {",17,Boss,Moscow,Ivan,-,300\r\nBoss,2:5020/17\r\nPvt,7,Point,Tver,Pavel_Petrovich,-,300\r\n",
       "2:5020/17.7", "Point, Tver, Pavel Petrovich (Pvt); поинт ~ │ binkd: нет node"},
      {"Hub,100,Hub_Hundred,Zelenograd,Anna,-,300\r\n", "2:5020/100",
       "Hub Hundred, Zelenograd, Anna (Hub)         │ binkd: нет node"},
      {"", "2:5020/0", "N, N, N (Host)                              │ binkd: нет node"},
      {"", "2:5020/0.0", "N, N, N (Host)                              │ binkd: нет node"},
      {"", "2:5020/17@fidonet", "неизвестный адрес: его нет ни в нодлисте, ни в binkd"},
      {"", "", ""},
      {"", "moscow", ""},
  };
  for (const Case& c : kCases) {
    KnownNodes nodes;
    nodes.lists.push_back({"NODELIST.345", Nodelist::Parse(head + c.list)});
    const NodeRow row = NodeRowFor(nodes, Utf8ToCp866(c.typed), 2);
    EXPECT_EQ(CellsOf(row.cells), static_cast<int>(kNodeRowCells)) << c.typed;
    std::string text = DrawnUtf8(row.cells);
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, c.row) << c.typed;
  }
  // An address no list has, which binkd calls by defnode: no list names it, binkd may reach it.
  KnownNodes nodes;
  nodes.lists.push_back({"NODELIST.345", Nodelist::Parse(head)});
  nodes.binkd.defnode = nodes.binkd.defnodeCalls = true;
  std::string text = DrawnUtf8(NodeRowFor(nodes, "2:5020/4242", 2).cells);
  text.erase(text.find_last_not_of(' ') + 1);
  EXPECT_EQ(text, "нет в нодлисте                       │ binkd: defnode, по DNS");
}

// One reading of what was typed, for the row and the node list: an address, the start of one (and
// what it lacks), or words.
TEST(NodeRow, WhatWasTypedIsReadOnce) {
  using Kind = TypedText::Kind;
  struct Case {
    std::string typed;
    Kind kind;
    std::string start, missing, address;
  } const kCases[] = {
      {"2:5020/17", Kind::kAddress, "2:5020/17", "", "2:5020/17"},
      {" 5020/17 ", Kind::kAddress, "5020/17", "", "2:5020/17"},
      {"2:5020/17.0", Kind::kAddress, "2:5020/17", "", "2:5020/17"},
      {"2:5020/17.10", Kind::kAddress, "2:5020/17.10", "", "2:5020/17.10"},
      {"2:5020/17@fidonet", Kind::kAddress, "2:5020/17", "", "2:5020/17"},
      {"2:5020/17.0@fidonet", Kind::kAddress, "2:5020/17", "", "2:5020/17"},
      {"2:5020/", Kind::kIncomplete, "2:5020/", "номера узла", ""},
      {"2:5020/17.", Kind::kIncomplete, "2:5020/17.", "номера поинта", ""},
      {"2:5020", Kind::kIncomplete, "2:5020", "\"/\" и номера узла", ""},
      {"17", Kind::kIncomplete, "17", "\"/\" и номера узла", ""},
      {"2:", Kind::kIncomplete, "2:", "номера сети и узла", ""},
      {"2:5020/17@", Kind::kIncomplete, "2:5020/17", "домена после \"@\"", ""},
      {"moscow", Kind::kWords, "", "", ""},
      {"2:5020/17 x", Kind::kWords, "", "", ""},
      {"  ", Kind::kEmpty, "", "", ""},
  };
  for (const Case& c : kCases) {
    const TypedText t = ReadTyped(c.typed, 2);
    EXPECT_EQ(t.kind, c.kind) << c.typed;
    EXPECT_EQ(t.start, c.start) << c.typed;
    EXPECT_EQ(t.missing, c.missing) << c.typed;
    if (c.kind == Kind::kAddress) {
      EXPECT_EQ(FidoAddressText(t.address), c.address) << c.typed;
    }
  }
}

// Москва BBS, Москва, Иван Петров: the nodelist's CP866.
const char kRussianLine[] =
    ",104,\x8C\xAE\xE1\xAA\xA2\xA0_BBS,\x8C\xAE\xE1\xAA\xA2\xA0,\x88\xA2\xA0\xAD_\x8F\xA5\xE2\xE0\xAE\xA2,-"
    "Unpublished-,300\r\n";

// A Russian word typed in the terminal's charset finds the node; a word's middle does not.
void RussianWordIn(const char* codeset) {
  SCOPED_TRACE(codeset);
  for (const auto& [typed, sent] :
       {std::pair{"моск", "2:5020/104\n"}, std::pair{"ИВАН", "2:5020/104\n"}, std::pair{"ван", ""}}) {
    TestProgram t;
    if (std::string(codeset) != "UTF-8") t.kit.SetTextCodec(TerminalCharset::For(codeset, {}, false).Codec());
    PrepareSend(t, kRecordingAttach, 0755, std::string(kNodelist) + kRussianLine);
    t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
    t.console.Type({kKeyDown, kKeySpace, KeyF(5), Ctrl('Y')});
    t.console.TypeText(typed);
    const bool found = std::string(sent) != "";
    t.console.Type({kKeyDown});
    t.console.Type(found ? std::initializer_list<uint16_t>{kKeyEnter, kKeyEnter}
                         : std::initializer_list<uint16_t>{kKeyEsc, kKeyEsc});
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(t.console.Showed("2:5020/104       Москва BBS, Москва, Иван Петров"), found) << typed;
    EXPECT_EQ(t.console.Showed("Узлы: нет совпадений"), !found) << typed;
    if (found) {
      EXPECT_EQ(t.tree.Read("home/sent"), sent) << typed;
    }
  }
}

TEST(NodePromptCharset, ARussianWordTypedInUtf8FindsTheNode) { RussianWordIn("UTF-8"); }
TEST(NodePromptCharset, ARussianWordTypedInKoi8FindsTheNode) { RussianWordIn("KOI8-R"); }

TEST_F(NodePrompt, APointShowsItsOwnLineAndItsBossAndTheListItCameFrom) {
  t.tree.File("pnt/PNT5020.345",
              ";A points\r\nBoss,2:5020/17\r\n,7,Point_Seven,Tver,Pavel_P,-Unpublished-,300\r\n");
  t.ini += "NODELIST " + t.tree.Path("nodelist") + " | " + t.tree.Path("pnt/PNT5020") + "\n";
  Send({Ctrl('Y'), 'p', 'a', 'v', kKeyDown, kKeyEnter, kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("2:5020/17.7      Point Seven, Tver, Pavel P; поинт узла S~ PNT5020.345"));
  EXPECT_TRUE(t.console.Showed("PNT5020.345")) << "the list the line came from";
  EXPECT_TRUE(t.console.Showed(" Point Seven, Tver, Pavel P; поинт узла "))
      << "the row, for the address taken";
  EXPECT_EQ(Sent(), "2:5020/17.7\n");
}

TEST_F(NodePrompt, TheRowAndTheListGiveBinkdsOneAnswer) {
  t.tree.File("etc/binkd.cfg", "domain fidonet " + t.tree.Path("outb") +
                                   " 2\naddress 2:5020/999@fidonet\nnode 2:5020/888 -\n");
  Send({Ctrl('Y'), '2',      ':',     '5', '0', '2', '0', '/', '8', '8',
        '8',       kKeyDown, kKeyEsc, '@', 'o', 't', 'h', 'e', 'r', kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("нет в нодлисте")) << "2:5020/888";
  EXPECT_TRUE(t.console.Showed("│ binkd не звонит")) << "the row for a node line without hosts";
  EXPECT_TRUE(t.console.Showed("2:5020/888       binkd не звонит")) << "the list says the same";
  EXPECT_TRUE(t.console.Showed("│ binkd: нет домена")) << "2:5020/888@other, which attach.exe refuses";
}

// The row never names what cannot be sent as reachable: the own net in the field is an address
// that is not complete, said in the error colour; Enter still hands the field's text on.
TEST_F(NodePrompt, TheOwnNetInTheFieldIsSaidToBeIncomplete) {
  t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
  t.tree.File("etc/binkd.cfg",
              "address 2:5020/999\nnode 5020/17 f17.example pw\nnode 5020/103 f103.example\n");
  RecordRows();
  Send({'1', '7', kKeyBackspace, kKeyBackspace, '1', '0', '3', kKeyBackspace, kKeyBackspace, kKeyBackspace,
        kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(rows["неполный адрес: нет номера узла (сеть Moscow Net)"], 0x3C);
  EXPECT_EQ(rows["Station Seventeen, Moscow, Ivan Petrov          │ binkd: node"], 0x3F) << "reachable";
  // A node line for a node the list says is Down: said, and never in the reachable colour.
  EXPECT_EQ(rows["Gone Down, Kaluga, Petr Vasin (Down)            │ binkd: node"], 0x3E);
  EXPECT_EQ(Sent(), "2:5020/\n");  // the field's text, as it stands
}

// A diff that does not apply leaves last week's list in use: said for every address, known ones
// too, with the file's name, on the prompt and under the node list.
TEST_F(NodePrompt, AListThatIsNotTheNewestIsSaidForEveryAddress) {
  const std::string body =
      "Zone,2,Europe,X,Y,-,300\r\nHost,5020,Moscow_Net,Moscow,Z,-,300\r\n"
      ",17,Station_Seventeen,Moscow,Ivan_Petrov,-,300\r\n";
  const std::string list = Distribution("345", body);
  t.tree.File("week/NODELIST.345", list);
  t.tree.File("week/NODEDIFF.352", list.substr(0, list.find("\r\n")) + "\r\nC99\r\n");
  t.ini += "NODELIST " + t.tree.Path("week") + "\n";
  Send({'1', '7', kKeyDown, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("│ нодлист NODELIST.345, а не NODEDIFF.352: строка 2 не команда~ │"))
      << "on the prompt's first row";
  EXPECT_TRUE(t.console.Showed("Station Seventeen, Moscow, Ivan Petrov")) << "the known address";
  EXPECT_TRUE(t.console.Showed("│нодлист NODELIST.345, а не NODEDIFF.352: строка 2 не команда~"))
      << "under the node list";
}

// The first list named wins in the search too: a later list's line for an address the first one
// has is never offered, however well it matches.
TEST_F(NodePrompt, TheSearchOffersTheFirstListsLineOnly) {
  t.tree.File("later.lst",
              "Host,5020,Kyiv_Host,Kyiv,Other,-,300\r\n,17,Kyiv_Station,Kyiv,Other,-,300\r\n"
              ",18,Kyiv_Only_Here,Kyiv,Other,-,300\r\n");
  t.ini += "NODELIST " + t.tree.Path("nodelist") + " | " + t.tree.Path("later.lst") + "\n";
  Send({Ctrl('Y'), 'k', 'y', 'i', 'v', kKeyDown, kKeyEnter, kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_FALSE(t.console.Showed("Kyiv Station")) << "2:5020/17 is the first list's Station Seventeen";
  EXPECT_FALSE(t.console.Showed("Kyiv Host"));
  EXPECT_TRUE(t.console.Showed("2:5020/18        Kyiv Only Here, Kyiv, Other"));
  EXPECT_EQ(Sent(), "2:5020/18\n");
}

// The node list shows 2,000 lines at most and says how many match.
TEST_F(NodePrompt, TheListSaysHowManyMatchWhenItShowsFewer) {
  std::string many = "Zone,2,Europe,X,Y,-,300\r\nHost,5020,Moscow_Net,Moscow,Z,-,300\r\n";
  for (int node = 1; node <= 2467; ++node) many += "," + std::to_string(node) + ",Station,Moscow,Z,-,300\r\n";
  t.tree.File("many.lst", many);
  t.ini += "NODELIST " + t.tree.Path("many.lst") + "\n";
  Send({Ctrl('Y'), 's', kKeyDown, kKeyEsc, Ctrl('Y'), 'e', 'u', 'r', kKeyDown, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.console.Showed("Узлы: первые 2000 из 2467")) << "'s': every Station";
  EXPECT_TRUE(t.console.Showed("═Узлы═")) << "'eur': the zone alone";
}

// The row and the list read what was typed the same way: ".0" is the node itself, and "@domain"
// does not change which node it is.
TEST_F(NodePrompt, TheRowAndTheListReadTheAddressAlike) {
  t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
  for (const std::string typed : {"2:5020/17.0", "2:5020/17@fidonet", "5020/17.0@fidonet"}) {
    SCOPED_TRACE(typed);
    TestProgram u;
    PrepareSend(u);
    u.ini += "NODELIST " + u.tree.Path("nodelist") + "\n";
    u.console.Type({kKeyDown, kKeySpace, KeyF(5), Ctrl('Y')});
    u.console.TypeText(typed);
    u.console.Type({kKeyDown, kKeyEnter, kKeyEnter});
    EXPECT_EQ(u.Run(), 0);
    EXPECT_TRUE(u.console.Showed(" Station Seventeen, Moscow, Ivan Petr~ │")) << "the row";
    EXPECT_TRUE(u.console.Showed("2:5020/17        Station Seventeen, Moscow, Ivan Petrov")) << "the list";
    EXPECT_EQ(u.tree.Read("home/sent"), "2:5020/17\n");
  }
}

// The pick list shows each line's status and the hub it belongs to.
TEST_F(NodePrompt, TheListShowsEachNodesStatusAndHub) {
  t.tree.File("hubs.lst",
              "Zone,2,Europe,X,Y,-,300\r\nRegion,50,Russia,Moscow,Z,-,300\r\n"
              "Host,5020,Moscow_Net,Moscow,Z,-,300\r\n,1,Own,Moscow,Z,-,300\r\n"
              "Hub,100,Hub_Hundred,Moscow,Z,-,300\r\nPvt,101,Private,Moscow,Z,-,300\r\n"
              "Down,102,Gone,Moscow,Z,-,300\r\n");
  t.ini += "NODELIST " + t.tree.Path("hubs.lst") + "\n";
  Send({Ctrl('Y'), '2', ':', kKeyDown, kKeyEsc, kKeyEsc});
  EXPECT_EQ(t.Run(), 0);
  for (const std::string line : {
           "2:2/0            Europe, X, Y (Zone)",
           "2:50/0           Russia, Moscow, Z (Region)",
           "2:5020/0         Moscow Net, Moscow, Z (Host, регион 50)",
           "2:5020/1         Own, Moscow, Z ",
           "2:5020/100       Hub Hundred, Moscow, Z (Hub)",
           "2:5020/101       Private, Moscow, Z (Pvt, хаб 2:5020/100)",
           "2:5020/102       Gone, Moscow, Z (Down, хаб 2:5020/100)",
       })
    EXPECT_TRUE(t.console.Showed(line)) << line;
}

// Where Zelkor cannot know binkd's node lines (attach.exe has the mailer's identity, or the lines
// sit in a file Zelkor may not read), attach.exe is asked: one process for the prompt, each
// address once, a word back and nothing else.
TEST_F(NodePrompt, BinkdsAnswerComesFromAttachExeOnceForEachAddress) {
  t.tree.File("home/attach.exe",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "if [ \"$1\" = --binkd-node ]; then\n"
              "  echo started >> \"$dir/asked\"\n"
              "  while read a; do echo \"$a\" >> \"$dir/asked\"; case \"$a\" in\n"
              "    2:5020/17) echo \"$a\tnode\";; 2:5020/100) echo \"$a\tdefnode\";;\n"
              "    2:5020/103) echo \"$a\tlisted\";; 2:5020/104) echo \"$a\tunknown\";;\n"
              "    *) echo \"$a\tnone\";; esac; done; exit 0; fi\n"
              "echo \"$2\" >> \"$dir/sent\"\n");
  // Set-user-id, as the package installs it: a script runs as the caller all the same.
  chmod(t.tree.Path("home/attach.exe").c_str(), 04755);
  t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
  t.tree.File("etc/binkd.cfg", "address 2:5020/999\n");
  RecordRows();
  Send({'1',           '7',           kKeyBackspace, kKeyBackspace, '1',           '7', kKeyBackspace,
        kKeyBackspace, '1',           '0',           '0',           kKeyBackspace, '3', kKeyBackspace,
        '4',           kKeyBackspace, kKeyBackspace, kKeyBackspace, '5',           '5', kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(rows["Station Seventeen, Moscow, Ivan Petrov          │ binkd: node"], 0x3F);
  EXPECT_EQ(rows["Hub Hundred, Zelenograd, Anna~ (Hub) │ binkd: defnode, по DNS"], 0x3E);
  EXPECT_TRUE(rows.count("Gone Down, Kaluga, Petr Vasin (Down)        │ binkd не звонит"));
  EXPECT_TRUE(rows.count("неизвестный адрес: его нет ни в нодлисте, ни в binkd")) << "2:5020/55: none";
  EXPECT_TRUE(rows.count("неизвестный адрес: его нет в нодлисте, binkd не известен")) << "2:5020/104";
  // Each address the row named, once, however often it was typed again.
  EXPECT_EQ(
      t.tree.Read("home/asked"),
      "started\n2:5020/1\n2:5020/17\n2:5020/10\n2:5020/100\n2:5020/103\n2:5020/104\n2:5020/5\n2:5020/55\n");
  EXPECT_EQ(Sent(), "2:5020/55\n");
}

// An attach.exe that cannot answer (an older one, or one that hangs) costs one short wait: the row
// says binkd is not known, and the prompt goes on.
TEST_F(NodePrompt, AnAttachExeThatDoesNotAnswerLeavesBinkdNotKnown) {
  for (const std::string answer : {"exit 1", "sleep 5", "echo nonsense"}) {
    SCOPED_TRACE(answer);
    TestProgram u;
    PrepareSend(u,
                "#!/bin/sh\nif [ \"$1\" = --binkd-node ]; then " + answer +
                    "; exit 0; fi\necho \"$2\" >> \"$(dirname \"$0\")/sent\"\n",
                04755);
    u.ini += "NODELIST " + u.tree.Path("nodelist") + "\n";
    u.console.Type({kKeyDown, kKeySpace, KeyF(5), '1', '7', kKeyBackspace, '8', kKeyEnter});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(u.Run(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "waited once at most";
    EXPECT_TRUE(u.console.Showed("Station Seventeen, Moscow, Ivan Petrov   │ binkd: не известно"));
    EXPECT_EQ(u.tree.Read("home/sent"), "2:5020/18\n");
  }
}

// An attach.exe that answers late is asked each address once all the same: a key that brings an
// address back asks nothing again, and a late answer is taken when it comes.
TEST_F(NodePrompt, AnAttachExeThatAnswersLateIsAskedEachAddressOnce) {
  t.tree.File("home/attach.exe",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "if [ \"$1\" = --binkd-node ]; then\n"
              "  while read a; do echo \"$a\" >> \"$dir/asked\"; (sleep 0.4; echo \"$a\tnode\") & done; "
              "wait; exit 0\n"
              "fi\n"
              "echo \"$2\" >> \"$dir/sent\"\n");
  chmod(t.tree.Path("home/attach.exe").c_str(), 04755);
  t.ini += "NODELIST " + t.tree.Path("nodelist") + "\n";
  Send({'1', '7', kKeyBackspace, '7', kKeyBackspace, '7', kKeyEnter});
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(t.tree.Read("home/asked"), "2:5020/1\n2:5020/17\n");
  EXPECT_EQ(Sent(), "2:5020/17\n");
}

}  // namespace
}  // namespace zelkor
