#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>
#include <tuple>

#include "base/version.h"
#include "fido/binkd_config.h"
#include "fido/fido_address.h"
#include "fido/flow_name.h"
#include "outbound/access.h"
#include "outbound/attach_ini.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_file.h"
#include "outbound/outbound.h"
#include "outbound/queue_plan.h"
#include "platform/text_file.h"
#include "send/shell_quote.h"
#include "terminal/charset.h"
#include "test_support.h"

#ifndef ATTACH_BINARY
#error "ATTACH_BINARY must name attach.exe"
#endif

namespace zelkor {
namespace {

using namespace test;

// Zone passes at 4095 and fails at 4096 and 0; net, node and point pass at 65535 and fail at
// 65536. Unfinished text such as "2:5020/17." is refused, not taken for 2:5020/17.
TEST(FidoAddress, ParsesAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
    FidoAddress address;
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/17", true, {2, 5020, 17, 0, ""}},
           {"5020/17", true, {2, 5020, 17, 0, ""}},  // the default zone
           {"1:2/3.4@fidonet", true, {1, 2, 3, 4, "fidonet"}},
           {"4095:65535/65535.65535", true, {4095, 65535, 65535, 65535, ""}},
           {"4096:1/1", false, {}},
           {"0:1/1", false, {}},
           {"1:65536/1", false, {}},
           {"1:1/65536", false, {}},
           {"2:5020/", false, {}},
           {"2:5020", false, {}},
           {"2:5020/XX.X", false, {}},
           {"2:5020/17.", false, {}},
           {"2:5020/17@", false, {}},
           {"2:5020/17 x", false, {}},
           {"", false, {}},
           {"2:5020/17@a;b", false, {}},
           {"1:2/3.4@fido-net_2.org", true, {1, 2, 3, 4, "fido-net_2.org"}},  // every sign a domain may hold
           {"1:2/3.65536", false, {}},
       }) {
    FidoAddress a;
    // The 2 is the default zone, which counts only when the text has none: "5020/17" gets zone 2,
    // while "1:2/3.4@fidonet" keeps 1. On a refusal only the return value is checked, so nothing
    // is promised about what a holds then.
    EXPECT_EQ(ParseFidoAddress(c.text, 2, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
    }
  }
  FidoAddress a;
  EXPECT_FALSE(ParseFidoAddress("5020/17", 0, a)) << "no zone, and no default zone";
}

// A node's flow files are its eight hex digits, a dot and a flavour's letter before "lo", in either
// case; its other files (busy flags, mail, requests) and other nodes' are not.
TEST(FlowFile, ANodesFlowFilesAreEveryFlavourInEitherCase) {
  TempTree tree;
  for (const char* name :
       {"139c0011.flo", "139C0011.HLO", "139c0011.Clo", "139c0011.dlo", "139c0011.ilo", "139c0011.xlo",
        "139c0011.bsy", "139c0011.out", "139c0011.req", "139c0012.flo", "139c0011.flo~", "139c0011.fl"})
    tree.File(std::string("outb/") + name, "");
  const int dir = open(tree.Path("outb").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(NodeFlowFiles(dir, "139c0011.flo"),
            (std::vector<std::string>{"139C0011.HLO", "139c0011.Clo", "139c0011.dlo", "139c0011.flo",
                                      "139c0011.ilo"}));
  close(dir);
}

TEST(FlowFile, AddressesToPaths) {
  TempTree tree;
  // The outbound's own zone is 2, so zone 2 addresses go in outb itself and others in a sibling
  // directory with the zone as three hex digits: 1 gives outb.001 and 4095 gives outb.fff.
  const Outbound out{tree.Path("outb"), 2};
  struct Case {
    FidoAddress address;
    Flavour flavour;
    std::string flow, busy;
  };
  // The file name is net and node as four hex digits each: 5020 is 139c and 17 is 0011, hence
  // 139c0011. A point goes in a directory named after its node, with its number as eight digits,
  // so point 10 is 0000000a. The flavour changes the flow file's extension but not the busy flag,
  // so one lock covers the node's normal, immediate and hold queues.
  for (const Case& c : std::vector<Case>{
           {{2, 5020, 17, 0, ""}, Flavour::kNormal, "outb/139c0011.flo", "outb/139c0011.bsy"},
           {{2, 5020, 17, 0, ""}, Flavour::kImmediate, "outb/139c0011.ilo", "outb/139c0011.bsy"},
           {{2, 5020, 17, 0, ""}, Flavour::kHold, "outb/139c0011.hlo", "outb/139c0011.bsy"},
           {{1, 2, 3, 0, ""}, Flavour::kNormal, "outb.001/00020003.flo", "outb.001/00020003.bsy"},
           {{4095, 65535, 65535, 0, ""}, Flavour::kNormal, "outb.fff/ffffffff.flo", "outb.fff/ffffffff.bsy"},
           {{2, 5020, 17, 10, ""},
            Flavour::kHold,
            "outb/139c0011.pnt/0000000a.hlo",
            "outb/139c0011.pnt/0000000a.bsy"},
       }) {
    const FlowPaths p = FlowFileOf(out, c.address, c.flavour);
    EXPECT_EQ(p.flow, tree.Path(c.flow));
    EXPECT_EQ(p.busy, tree.Path(c.busy));
  }
  // A flow file already spelt in capitals by another tool is the one appended to.
  tree.File("outb/139C0011.FLO", "/old\n");
  // On a file system that tells capitals from small letters, 139c0011.flo would be a second file
  // beside this one and split the node's queue in two.
  EXPECT_EQ(FlowFileOf(out, {2, 5020, 17, 0, ""}, Flavour::kNormal).flow, tree.Path("outb/139C0011.FLO"));
}

// ResolveAddress with binkd's configuration (or attach.ini) in tree; the outbound's directory, or
// the error and its message.
struct Resolved {
  // Has no default, so Resolve must set it before it is read. dir is copied on failure too and
  // means something only with kNone.
  AttachError error;
  std::string dir;
  int zone = 0;  // the address's zone
  std::string message;
};
// The tests that use this helper never make none.cfg, so without an attach.ini there is nothing to
// read and the result is kNoOutbound. The warnings are dropped here.
Resolved Resolve(const TempTree& tree, const std::string& address) {
  Outbound out;
  FidoAddress a;
  Resolved r;
  std::vector<std::string> warnings;
  r.error =
      ResolveAddress(tree.Path("attach.ini"), address, out, a, r.message, warnings, tree.Path("none.cfg"));
  r.dir = out.dir;
  r.zone = a.zone;
  return r;
}

TEST(ResolveAddress, FromAttachIniOrBinkdsConfigurationAsBinkdMatchesDomains) {
  const InLanguage english(Language::kEnglish);  // the reasons read below are the English ones
  TempTree tree;
  Resolved r = Resolve(tree, "2:5020/17");
  EXPECT_EQ(r.error, AttachError::kNoOutbound);
  EXPECT_NE(r.message.find("no outbound known"), std::string::npos);

  tree.File("inc.cfg",
            "# included\ndomain FidoNet /spool/outb/ 2 # the main one\ndomain fido alias-for fidonet\n"
            "domain othernet \"/spool/other net\" 5\nDomain oth ALIAS-FOR OTHERNET\n");
  tree.File("binkd.cfg",
            "log /x\ninclude " + tree.Path("inc.cfg") + "\naddress 2:5020/1@fidonet 5:1/2@othernet\n");
  tree.File("attach.ini", "BINKD " + tree.Path("binkd.cfg") + "\n");
  struct Case {
    std::string address;
    AttachError error;
    std::string dir;
    int zone;
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/17", AttachError::kNone, "/spool/outb", 2},
           {"5020/17", AttachError::kNone, "/spool/outb", 2},  // the first own address's zone
           {"2:5020/17@fidonet", AttachError::kNone, "/spool/outb", 2},
           {"2:5020/17@FIDONET", AttachError::kNone, "/spool/outb", 2},
           {"2:5020/17@fido", AttachError::kNone, "/spool/outb", 2},
           {"5:1/1@othernet", AttachError::kNone, "/spool/other net", 5},
           {"5:1/1@OTHERNET", AttachError::kNone, "/spool/other net", 5},
           {"5:1/1@Oth", AttachError::kNone, "/spool/other net", 5},
           {"1/1@othernet", AttachError::kNone, "/spool/other net", 5},  // the domain's zone
           {"5:1/1", AttachError::kNone, "/spool/other net", 5},         // the zone's domain
           {"3:1/1", AttachError::kNone, "/spool/outb", 3},  // no domain has zone 3: the main address's
           {"5:1/1@nosuch", AttachError::kBadAddress, "", 0},
           {"2:5020/XX", AttachError::kBadAddress, "", 0},
       }) {
    r = Resolve(tree, c.address);
    EXPECT_EQ(r.error, c.error) << c.address << ": " << r.message;
    if (c.error == AttachError::kNone) {
      EXPECT_EQ(r.dir, c.dir) << c.address;
      EXPECT_EQ(r.zone, c.zone) << c.address;
    }
  }
  EXPECT_NE(Resolve(tree, "5:1/1@nosuch").message.find("unknown domain \"nosuch\""), std::string::npos);

  tree.File("attach.ini", "; direct\nOUTBOUND /spool/direct/\nzone 3\n");
  r = Resolve(tree, "1/2");
  EXPECT_EQ(r.error, AttachError::kNone);
  EXPECT_EQ(r.dir, "/spool/direct");
  EXPECT_EQ(r.zone, 3);
  tree.File("attach.ini", "OUTBOUND /spool/direct\nZONE 4095\n");  // the last zone there is
  r = Resolve(tree, "1/2");
  EXPECT_EQ(r.error, AttachError::kNone) << r.message;
  EXPECT_EQ(r.zone, 4095);
}

TEST(BinkdConfig, WordsAndTimesAsBinkdReadsThem) {
  setenv("ZELKOR_TEST_DIR", "/var/spool", 1);
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  // Escapes traced: \x41 and \101 are both 65, an A; \1011 takes three octal digits and leaves the
  // 1; \123 at the head of the long run of digits is 83, an S, and the rest stays text. Quotes may
  // close inside a word, so "/a b"/c is one word. %zelkor_test_dir% finds the variable set in
  // capitals above, %% gives one percent sign, and an unset variable gives nothing.
  for (const Case& c : std::vector<Case>{
           {"domain fidonet /outb 2", {"domain", "fidonet", "/outb", "2"}},
           {"  \tdomain\t fidonet  # comment", {"domain", "fidonet"}},
           {"# all comment", {}},
           {"path /a#b", {"path", "/a#b"}},  // '#' ends the line only where a word starts
           {"path \"/a b\"/c x", {"path", "/a b/c", "x"}},
           {"path /a\\ b\\x41\\101", {"path", "/a bAA"}},
           // An escape ends after three octal or two hex digits; 8 and 9 are not octal.
           {"path \\1011\\x414\\8\\9", {"path", "A1A489"}},
           {"path \\12345678901234567890123", {"path", "S45678901234567890123"}},
           {"path %zelkor_test_dir%/outb 100%%", {"path", "/var/spool/outb", "100%"}},
           {"path %ZELKOR_NOT_SET%x", {"path", "x"}},
           {"a\r\n", {"a"}},
       }) {
    EXPECT_EQ(BinkdWords(c.line), c.words) << c.line;
  }
  // The environment is the process's, so a variable left here would reach later tests and the
  // programs they start.
  unsetenv("ZELKOR_TEST_DIR");
  struct Time {
    std::string text;
    bool ok;
    long long seconds;
  };
  // Parts add up, units are taken in either case and a number without one is seconds: 1h30m is
  // 3600 + 1800 = 5400, and 2D5 is 2 * 86400 + 5 = 172805.
  for (const Time& t : std::vector<Time>{{"90", true, 90},
                                         {"12h", true, 43200},
                                         {"1h30m", true, 5400},
                                         {"1w", true, 604800},
                                         {"2D5", true, 172805},
                                         {"h", false, 0},
                                         {"5x", false, 0},
                                         {"", false, 0}}) {
    // No row expects -1, so a parser that says yes without setting s is caught.
    std::chrono::seconds s{-1};
    EXPECT_EQ(ParseBinkdTime(t.text, s), t.ok) << t.text;
    if (t.ok) {
      EXPECT_EQ(s.count(), t.seconds) << t.text;
    }
  }
}

TEST(BinkdConfig, EachFileIsReadOnceAndAnIncludeLoopIsReported) {
  const InLanguage english(Language::kEnglish);  // the reasons read below are the English ones
  TempTree tree;
  // Five lines that include the file itself: followed, that is 5^8 reads at binkd's depth.
  std::string text = "domain fidonet /outb 2\nkill-old-bsy 2h\n";
  for (int i = 0; i < 5; ++i) text += "include " + tree.Path("loop.cfg") + "\n";
  tree.File("loop.cfg", text);
  // A zone out of range makes no domain.
  tree.File("zones.cfg", "domain big /big 4096\ndomain huge /huge 99999999999\ndomain ok /ok 4095\n");
  const BinkdConfig zones = ReadBinkdConfig(tree.Path("zones.cfg"));
  ASSERT_EQ(zones.domains.size(), 1u);
  EXPECT_EQ(zones.domains[0].zone, 4095);
  tree.File("a.cfg", "include " + tree.Path("b.cfg") + "\n");
  tree.File("b.cfg", "include " + tree.Path("a.cfg") + "\ndomain othernet /other 5\n");
  BinkdConfig c = ReadBinkdConfig(tree.Path("loop.cfg"));
  EXPECT_TRUE(c.opened);
  ASSERT_EQ(c.domains.size(), 1u);
  EXPECT_EQ(c.killOldBsy.count(), 7200);
  ASSERT_EQ(c.warnings.size(), 5u);
  EXPECT_NE(c.warnings[0].find("include loop"), std::string::npos) << c.warnings[0];
  c = ReadBinkdConfig(tree.Path("a.cfg"));
  ASSERT_EQ(c.domains.size(), 1u);
  EXPECT_EQ(c.domains[0].outbound, "/other");
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_NE(c.warnings[0].find(tree.Path("b.cfg") + " includes " + tree.Path("a.cfg")), std::string::npos);
}

TEST(FlowName, WhatBinkdCannotDeliverUnderItsName) {
  const InLanguage english(Language::kEnglish);  // the reasons read below are the English ones
  struct Case {
    std::string path;
    std::string says;  // empty: deliverable
  };
  for (const Case& c : std::vector<Case>{
           {"/srv/files/a b.txt", ""},
           {"/srv/dir with blank /a.txt", ""},  // only the name travels, and the line's end is cut
           {"/srv/\"quoted dir\"/a.txt", ""},
           {"/srv/юг.txt", ""},
           {"/srv/a.0#", ""},  // only a three-character extension is renamed
           {"/srv/a.0#12", ""},
           {"/srv/report.7#a", ""},
           {"/srv/" + std::string(254, 'n'), ""},
           {"/srv/a.txt ", "ends in white space"},
           {"/srv/a.txt\t", "ends in white space"},
           {"/srv/ a.txt", "starts with white space"},
           {"/srv/say \"hi\".txt", "'\"'"},
           {"/srv/a\\b.txt", "'\\'"},
           {"/srv/a:b.txt", "':'"},
           {"/srv/a\x01b", "control character"},
           {"/srv/a\x7f", "control character"},
           {"/srv/line\nbreak", "line break"},
           {"/srv/arc.0#1", "weekday"},
           {"/srv/arc.0#a", "weekday"},
           {"/srv/arc.6#z", "weekday"},
           {"/srv/" + std::string(255, 'n'), "longer than the 254 bytes"},
           {"/srv/" + std::string(200, 'n') + std::string(20, ' ') + "x", "longer than the 254 bytes"},
           {"/" + std::string(4093, 'd') + "/x", "longer than the 4094 bytes"},
           // The second value of each rule: the limits reached exactly, the rarer bytes.
           {"/" + std::string(4091, 'd') + "/x", ""},
           {"/srv/" + std::string(170, 'n') + std::string(21, ' ') + "x", "longer than the 254 bytes"},
           {"/srv/dir/", "names no file"},
           {"/srv/\ta.txt", "starts with white space"},
           {"/srv/a\x1f", "control character"},
           {"/srv/cr\rname", "line break"},
           {"/srv/arc.tar.0#1", "weekday"},
       }) {
    const std::string why = WhyBinkdCannotSend(c.path);
    if (c.says.empty())
      EXPECT_EQ(why, "") << c.path;
    else
      EXPECT_NE(why.find(c.says), std::string::npos) << c.path << ": " << why;
  }
}

TEST(BusyFlag, ASignalWhileTheFlagStandsActsOnlyAfterItIsRemoved) {
  TempTree tree;
  const std::string busy = tree.Path("139c0011.bsy");
  // A child takes the signal, because the SIGTERM is meant to end the process and would otherwise
  // take the whole suite with it.
  const pid_t child = fork();
  if (child == 0) {
    std::string message, report;
    UnderBusyFlag(busy, Outbound{}, message, report, [&] {
      // Sent from inside the work, while the flag exists. Were it acted on at once, the process
      // would die here and leave the flag behind for the parent to find; held back, it lets the
      // next line run and strikes only after the file has been removed.
      kill(getpid(), SIGTERM);
      // _exit skips the exit handlers and output buffers that the child got from the test program
      // through fork, so nothing is printed twice. A 3 reaches the parent as a normal exit, which
      // fails its WIFSIGNALED check.
      if (access(busy.c_str(), F_OK) != 0) _exit(3);  // the flag must stand while work runs
      return AttachError::kNone;
    });
    _exit(0);  // not reached: the held-back SIGTERM ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Death by SIGTERM shows that the signal was delayed and not swallowed: had it been swallowed,
  // the child would have reached _exit(0).
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(tree.Exists("139c0011.bsy"));
}

// A flag's text names its holder in binkd's form (a process id alone) or attach.exe's (id, the
// process's start time, the boot id); anything else names nobody.
TEST(BusyFlag, AFlagsTextNamesItsHolderOrNobody) {
  using K = FlagHolder::Kind;
  struct Case {
    std::string text;
    K kind;
    pid_t pid;
    unsigned long long start;
    std::string boot;
  };
  for (const Case& c : std::vector<Case>{
           {"", K::kUnknown, 0, 0, ""},
           {"17\n", K::kProgram, 17, 0, ""},
           {"17", K::kProgram, 17, 0, ""},
           {"17 \t\r\n", K::kProgram, 17, 0, ""},
           {"0\n", K::kUnknown, 0, 0, ""},
           {"4194304\n", K::kProgram, 4194304, 0, ""},
           {"4194305\n", K::kUnknown, 0, 0, ""},
           {"0000000017\n", K::kProgram, 17, 0, ""},  // ten digits are read, no more
           {"00000000017\n", K::kUnknown, 0, 0, ""},
           {"17a\n", K::kUnknown, 0, 0, ""},
           {"17:\n", K::kUnknown, 0, 0, ""},
           {"/17\n", K::kUnknown, 0, 0, ""},
           {"17 attach.exe 555 1f-b\n", K::kAttach, 17, 555, "1f-b"},
           {"17 attach.exe 555 1f-b \r\n", K::kAttach, 17, 555, "1f-b"},
           {"17 attach.exe 0 1f-b\n", K::kUnknown, 0, 0, ""},
           {"17 attach.exe 555\n", K::kUnknown, 0, 0, ""},
           {"17 attach.exe 555 \n", K::kUnknown, 0, 0, ""},
           {"17 attach.exe x 1f-b\n", K::kUnknown, 0, 0, ""},
           {"17  attach.exe 555 1f-b\n", K::kUnknown, 0, 0, ""},
           {"17 hpt 555 1f-b\n", K::kUnknown, 0, 0, ""},
       }) {
    const FlagHolder h = ParseFlag(c.text);
    EXPECT_EQ(h.kind, c.kind) << c.text;
    if (h.kind == K::kUnknown || c.kind == K::kUnknown) continue;
    EXPECT_EQ(h.pid, c.pid) << c.text;
    EXPECT_EQ(h.start, c.start) << c.text;
    EXPECT_EQ(h.boot, c.boot) << c.text;
  }
  // This process's own flag is in attach.exe's form and names it alive.
  const FlagHolder me = ParseFlag(OwnFlagText());
  EXPECT_EQ(me.kind, K::kAttach);
  EXPECT_EQ(me.pid, getpid());
  EXPECT_TRUE(HolderAlive(me));
  EXPECT_EQ(me.boot.size(), 36u) << me.boot;
  FlagHolder later = me;
  ++later.start;
  EXPECT_FALSE(HolderAlive(later));
  EXPECT_TRUE(HolderAlive(ParseFlag("1\n"))) << "init, in binkd's form";
  // A limit is passed only once the age is past it, not at it.
  Outbound out;
  out.flagLimit = std::chrono::seconds(60);
  out.staleBusyAge = std::chrono::seconds(600);
  out.staleBusyRule = "KILL_OLD_BSY";
  const FlagHolder other = ParseFlag("BinkleyTerm\n");
  EXPECT_EQ(WhyTakeOver(me, 1000, 1060, out), "");
  EXPECT_NE(WhyTakeOver(me, 1000, 1061, out), "");
  EXPECT_EQ(WhyTakeOver(other, 1000, 1600, out), "");
  EXPECT_NE(WhyTakeOver(other, 1000, 1601, out), "");
  out.flagLimit = std::chrono::seconds(0);  // none: only the stale rule
  EXPECT_EQ(WhyTakeOver(me, 1000, 1600, out), "");
}

void Counted(int) {}

// The signals a terminal sends, ignored while a flag stands; once a flag was taken they stay
// ignored to the end, and when the node was busy they are as they were. A stale flag-to-be of a
// dead process with this one's number is no hindrance.
TEST(BusyFlag, TheTerminalsSignalsAreIgnoredWhileAFlagStandsAndAfterItWasTaken) {
  TempTree tree;
  const std::string busy = tree.Path("139c0011.bsy");
  const pid_t child = fork();
  if (child == 0) {
    const int terminal[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP};
    const auto each = [&](void (*handler)(int)) {
      for (int sig : terminal) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler != handler) return false;
      }
      return true;
    };
    for (int sig : terminal) signal(sig, Counted);
    const auto descriptors = [] {
      return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = descriptors();
    Outbound out;
    out.busyWait = std::chrono::milliseconds(0);
    std::string message, report;
    // Busy: as they were after.
    std::ofstream(busy) << getpid() << "\n";
    if (UnderBusyFlag(busy, out, message, report, [] { return AttachError::kNone; }) != AttachError::kBusy)
      _exit(10);
    if (!each(Counted)) _exit(11);
    // A flag that may be taken over, while another holds the lock for that: busy, and nothing
    // of this one's left.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    std::ofstream(busy) << gone << "\n";
    const int lock = open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY);
    flock(lock, LOCK_EX);
    if (UnderBusyFlag(busy, out, message, report, [] { return AttachError::kNone; }) != AttachError::kBusy)
      _exit(16);
    close(lock);
    if (std::distance(fs::directory_iterator(tree.Path()), fs::directory_iterator()) != 1) _exit(17);
    unlink(busy.c_str());
    std::ofstream(tree.Path(".zelkor-bsy." + std::to_string(getpid()))) << "left\n";
    bool held = false, blocked = false;
    const AttachError result = UnderBusyFlag(busy, out, message, report, [&] {
      held = each(SIG_IGN);
      sigset_t now;
      sigprocmask(SIG_BLOCK, nullptr, &now);
      blocked = sigismember(&now, SIGTERM) == 1;
      return AttachError::kNone;
    });
    if (result != AttachError::kNone) _exit(12);
    if (!held || !blocked) _exit(13);
    if (!each(SIG_IGN)) _exit(14);
    if (descriptors() != before) _exit(18);
    // A point's directory is made for its flag.
    out.dir = tree.Path("outb");
    fs::create_directory(out.dir);
    if (UnderBusyFlag(tree.Path("outb/139c0011.pnt/00000003.bsy"), out, message, report,
                      [] { return AttachError::kNone; }) != AttachError::kNone)
      _exit(19);
    if (!fs::is_empty(tree.Path("outb/139c0011.pnt"))) _exit(20);
    fs::remove_all(out.dir);
    for (int sig : terminal) signal(sig, Counted);
    IgnoreTerminalSignals();
    _exit(each(SIG_IGN) ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fs::directory_iterator(tree.Path()), fs::directory_iterator()) << "no flag left, nor its name";
}

// attach.ini or binkd's configuration that is no file, or a file made to hurt: no outbound, and
// a reason, at once.
TEST(ResolveAddress, HostileConfigurationFiles) {
  const InLanguage english(Language::kEnglish);  // the reasons read below are the English ones
  for (const HostileCase& c : kHostileFiles) {
    SCOPED_TRACE(c.name);
    for (const bool binkd : {false, true}) {
      SCOPED_TRACE(binkd ? "binkd's configuration" : "attach.ini");
      TempTree tree;
      if (binkd) {
        MakeHostile(c.kind, tree.Path("binkd.cfg"), std::string("dom\0ain fidonet /spool/outb 2\n", 30));
        tree.File("attach.ini", "BINKD " + tree.Path("binkd.cfg") + "\n");
      } else {
        MakeHostile(c.kind, tree.Path("attach.ini"), std::string("OUTBOUND /spool/x\0y\nZONE 2\n", 27));
      }
      const Resolved r = Resolve(tree, "2:5020/17");
      if (!binkd && c.kind == Hostile::kNulBytes) {  // the NUL is a control, left out as every other
        EXPECT_EQ(r.error, AttachError::kNone);
        EXPECT_EQ(r.dir, "/spool/xy");
        continue;
      }
      EXPECT_EQ(r.error, AttachError::kNoOutbound);
      // An attach.ini that is there but cannot be used is named; it never falls back to binkd's.
      const bool regular =
          c.kind == Hostile::kLongLine || c.kind == Hostile::kHugeSparse || c.kind == Hostile::kNulBytes;
      const std::string says = !binkd    ? tree.Path("attach.ini")
                               : regular ? "no domain line"
                                         : "no outbound known";
      EXPECT_NE(r.message.find(says), std::string::npos) << r.message;
    }
  }
}

TEST(AttachIni, ABadLineIsNamedWithItsNumberAndNumbersAreChecked) {
  const InLanguage english(Language::kEnglish);  // the reasons read below are the English ones
  struct Case {
    std::string text;
    std::string says;  // empty: read
  };
  for (const Case& c : std::vector<Case>{
           {"; comment\n\nOUTBOUND /o\nZONE 2\nBUSY_WAIT 0\nKILL_OLD_BSY 12h\nSPOOL /s/\n", ""},
           {"zone 4095\nbusy_wait 3600\nkill_old_bsy 0\n  indented lines are skipped\n", ""},
           {"ZONE two\n", "line 1: ZONE needs a number from 1 to 4095 (\"two\")"},
           {"OUTBOUND /o\nZONE 0\n", "line 2: ZONE"},
           {"ZONE 4096\n", "line 1: ZONE"},
           {"ZONE 4294967298\n", "line 1: ZONE"},  // 2 past the range of 32 bits: never read as 2
           {"ZONE -2\n", "line 1: ZONE"},
           {"ZONE 2x\n", "line 1: ZONE"},
           {"ZONE\n", "line 1: ZONE"},
           {"BUSY_WAIT abc\n", "line 1: BUSY_WAIT needs seconds from 0 to 3600"},
           {"BUSY_WAIT 3601\n", "line 1: BUSY_WAIT"},
           {"BUSY_WAIT 99999999999999\n", "line 1: BUSY_WAIT"},
           {"\n\r\nKILL_OLD_BSY soon\n", "line 3: KILL_OLD_BSY"},
           {"OUTBOUND relative/outb\n", "line 1: OUTBOUND needs an absolute path"},
           {"SPOOL\n", "line 1: SPOOL needs an absolute path"},
           {"BINKD ~/binkd.cfg\n", "line 1: BINKD needs an absolute path"},
           {"OUTBOUNDS /o\n", "line 1: unknown setting \"OUTBOUNDS\""},
           {"FLAG_LIMIT 1\nFLAG_LIMIT 3600\n", ""},
           {"FLAG_LIMIT 0\n", "line 1: FLAG_LIMIT needs seconds from 1 to 3600"},
           {"FLAG_LIMIT 3601\n", "line 1: FLAG_LIMIT"},
           {"SPOOL_KEEP_FREE 0\nSPOOL_KEEP_FREE 99%\nSPOOL_KEEP_FREE 1GiB\nSPOOL_USER_LIMIT 0\n", ""},
           {"SPOOL_KEEP_FREE 100%\n", "line 1: SPOOL_KEEP_FREE needs a size (256M, 1G) or a share"},
           {"SPOOL_KEEP_FREE -1\n", "line 1: SPOOL_KEEP_FREE"},
           {"SPOOL_KEEP_FREE 5 %\n", "line 1: SPOOL_KEEP_FREE"},
           {"SPOOL_USER_LIMIT 1X\n", "line 1: SPOOL_USER_LIMIT needs a size"},
           {"SPOOL_USER_LIMIT 99999999999999999T\n", "line 1: SPOOL_USER_LIMIT"},
           {"SPOOL_USER_LIMIT 10Kx\n", "line 1: SPOOL_USER_LIMIT"},  // a unit's tail only at the end
           {"SPOOL_USER_LIMIT 1K00\n", "line 1: SPOOL_USER_LIMIT"},
           {"SPOOL_USER_LIMIT K\n", "line 1: SPOOL_USER_LIMIT"},
           {"SPOOL_USER_LIMIT 1234567890123456\n", "line 1: SPOOL_USER_LIMIT"},  // 16 digits
           {"SPOOL_USER_LIMIT 4398046511104M\n", ""},                            // 2^62 bytes
           {"SPOOL_USER_LIMIT 4398046511105M\n", "line 1: SPOOL_USER_LIMIT"},
       }) {
    TempTree tree;
    tree.File("attach.ini", c.text);
    AttachIni ini;
    std::string message;
    EXPECT_EQ(ReadAttachIni(tree.Path("attach.ini"), ini, message), c.says.empty()) << c.text << message;
    if (!c.says.empty()) {
      EXPECT_NE(message.find(tree.Path("attach.ini") + ", " + c.says), std::string::npos) << message;
    }
  }
  AttachIni ini;
  std::string message;
  TempTree tree;
  // The spool's bounds by default: the lesser of 5 % and 256 MiB kept free, 1 GiB a user.
  EXPECT_EQ(ini.limits.KeepFree(uint64_t{1} << 40), uint64_t{256} << 20);
  EXPECT_EQ(ini.limits.KeepFree(uint64_t{1} << 30), (uint64_t{1} << 30) / 100 * 5);
  EXPECT_EQ(ini.limits.userBytes, uint64_t{1} << 30);
  EXPECT_EQ(ini.flagLimit.count(), 60);
  tree.File("attach.ini",
            "SPOOL /var/spool/zelkor/\nKILL_OLD_BSY 1h30m\nBUSY_WAIT 7\nFLAG_LIMIT 30\n"
            "SPOOL_KEEP_FREE 10%\nSPOOL_USER_LIMIT 500M\n");
  ASSERT_TRUE(ReadAttachIni(tree.Path("attach.ini"), ini, message)) << message;
  EXPECT_EQ(ini.spool, "/var/spool/zelkor/");
  EXPECT_EQ(ini.killOldBsy.count(), 5400);
  EXPECT_EQ(ini.busyWait.count(), 7);
  EXPECT_EQ(ini.flagLimit.count(), 30);
  EXPECT_EQ(ini.limits.KeepFree(uint64_t{1} << 40), (uint64_t{1} << 40) / 100 * 10) << "a share alone";
  EXPECT_EQ(ini.limits.userBytes, uint64_t{500} << 20);
  tree.File("attach.ini", "SPOOL_KEEP_FREE 64k\n");
  ASSERT_TRUE(ReadAttachIni(tree.Path("attach.ini"), ini, message)) << message;
  EXPECT_EQ(ini.limits.KeepFree(uint64_t{1} << 40), uint64_t{64} << 10) << "a size alone";
  EXPECT_TRUE(ReadAttachIni(tree.Path("absent.ini"), ini, message));  // not there: the defaults
  // There, but not to be used: said, never taken for the defaults nor read in part.
  ASSERT_EQ(symlink(tree.Path("absent.ini").c_str(), tree.Path("dangling.ini").c_str()), 0);
  tree.File("long.ini", "ZONE 2\n" + std::string(kSettingsFileMostBytes, '\n'));
  for (const auto& [name, says] : std::vector<std::pair<std::string, std::string>>{
           {"dangling.ini", "dangling.ini cannot be used: it is a symbolic link to nothing"},
           {"long.ini", "long.ini is longer than a settings file may be"},
       }) {
    EXPECT_FALSE(ReadAttachIni(tree.Path(name), ini, message)) << name;
    EXPECT_NE(message.find(says), std::string::npos) << message;
  }
  tree.File("unreadable.ini", "ZONE 2\n");
  chmod(tree.Path("unreadable.ini").c_str(), 0);
  if (geteuid() != 0) {
    EXPECT_FALSE(ReadAttachIni(tree.Path("unreadable.ini"), ini, message));
    EXPECT_NE(message.find("unreadable.ini cannot be used: Permission denied"), std::string::npos) << message;
  }
}

// A folder of the caller's in the spool (SPOOL/UID/...), relative to the test's tree.
std::string OwnSpool(const std::string& rest) { return "spool/" + std::to_string(getuid()) + "/" + rest; }

// attach.exe itself, copied into a directory of its own with an attach.ini; where the rows give
// the outbound to another user (root only), where that user's service sees the files.
struct AttachExe : ::testing::Test {
  TempTree tree{geteuid() == 0 ? kSeenByTheService : fs::temp_directory_path()};
  // The reasons are read in English, attach.exe's as this process's own.
  InLanguage english{Language::kEnglish};
  std::string language = "LC_ALL=en_US.UTF-8";  // the locale attach.exe runs under
  std::string shell;                            // what the shell does before it runs attach.exe
  void SetUp() override {
    tree.Mkdir("bin");
    fs::copy_file(ATTACH_BINARY, tree.Path("bin/attach.exe"));
    // Its catalogues beside it, as the build directory has them.
    fs::copy(kBuildCatalogues, tree.Path("bin/locale"), fs::copy_options::recursive);
    tree.File("bin/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
    tree.File("files/a b.txt", "data");
  }
  // attach.exe as a command under the test's locale, bounded, so that one that hangs fails the
  // test instead of stopping the suite.
  std::string Attach() const {
    return "env -u LANGUAGE " + language + " timeout -s KILL 30 " + tree.Path("bin/attach.exe");
  }
  int Run(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::string cmd = Attach();
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    const int status = std::system((shell + cmd + " 2>" + tree.Path("err.txt")).c_str());
    if (err != nullptr) *err = tree.Read("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // attach.exe reads binkd's configuration cfg (extra lines after two domains).
  void UseBinkd(const std::string& extra = "") {
    tree.File("binkd.cfg", "domain fidonet " + tree.Path("outb") + " 2\ndomain othernet " +
                               tree.Path("othernet") + " 5\naddress 2:5020/1@fidonet\n" + extra);
    tree.File("bin/attach.ini", "BINKD " + tree.Path("binkd.cfg") + "\nBUSY_WAIT 0\n");
  }
  // Sets the modification time of rel to minutes ago.
  void Age(const std::string& rel, int minutes) {
    const timespec times[2] = {{time(nullptr) - minutes * 60, 0}, {time(nullptr) - minutes * 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(rel).c_str(), times, 0), 0);
  }
};

TEST_F(AttachExe, ListAndRemoveReadAndChangeTheQueue) {
  const std::string file = tree.Path("files/a b.txt");
  tree.File("files/c.txt", "ccc");
  ASSERT_EQ(Run({file, "2:5020/17"}), 0);
  ASSERT_EQ(Run({tree.Path("files/c.txt"), "2:5020/17"}), 0);
  ASSERT_EQ(Run({"-h", file, "1:1/2"}), 0);
  auto list = [this](const std::vector<std::string>& args) {
    std::string cmd = Attach() + " --list";
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    EXPECT_EQ(std::system((cmd + " >" + tree.Path("out.txt")).c_str()), 0);
    return tree.Read("out.txt");
  };
  // Whose each line is comes before it: the caller's own files here.
  const std::string a = "\tyours\t" + file + "\n", c = "\tyours\t" + tree.Path("files/c.txt") + "\n";
  EXPECT_EQ(list({"2:5020/17"}), "2:5020/17\tnormal\t4" + a + "2:5020/17\tnormal\t3" + c);
  EXPECT_EQ(list({}), "1:1/2\thold\t4" + a + "2:5020/17\tnormal\t4" + a + "2:5020/17\tnormal\t3" + c);
  std::string err;
  ASSERT_EQ(Run({"-h", file, "2:5020/17"}), 0);  // the same file in another flavour's flow file
  EXPECT_EQ(Run({"--remove", "2:5020/17", file}, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(list({"2:5020/17"}), "2:5020/17\tnormal\t3" + c) << "every line of it taken out";
  EXPECT_EQ(Run({"--remove", "2:5020/17", file}, &err), 3);
  EXPECT_NE(err.find("is not queued for 2:5020/17"), std::string::npos) << err;
  tree.File("outb/139c0011.bsy", "1\n");
  EXPECT_EQ(Run({"--remove", "2:5020/17", tree.Path("files/c.txt")}, &err), 5) << err;
  EXPECT_EQ(Run({"--remove", "2:5020/17"}, &err), 1);
  EXPECT_EQ(Run({"--list", "2:5020/17", "2:5020/18"}, &err), 1);
  EXPECT_NE(err.find("usage"), std::string::npos) << err;
  EXPECT_EQ(list({"1:1/2"}), "1:1/2\thold\t4" + a);
  // A flag whose holder is gone is taken over, and said so.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  tree.File("outb/139c0011.bsy", std::to_string(gone) + "\n");
  EXPECT_EQ(Run({"--remove", "2:5020/17", tree.Path("files/c.txt")}, &err), 0) << err;
  EXPECT_NE(err.find("attach.exe: took over the busy flag " + tree.Path("outb/139c0011.bsy")),
            std::string::npos)
      << err;
  // Which line a word names: the line itself, as --list prints it, or its path; a file that is
  // gone is nobody's to tell. Lines other tools wrote (a name with a backslash, a directory).
  tree.File("files/report.txt", "r");
  tree.File("outb/139c0012.flo", "#" + tree.Path("files/c.txt") + "\n" + "^/srv/x\\tq\n" +
                                     tree.Path("files/report.txt") + "\n^/tmp\n^" + tree.Path("files") +
                                     "/\n" + tree.Path("files/gone.txt") + "\n");
  EXPECT_NE(list({"2:5020/18"}).find("\tnormal\tgone\tunknown\t" + tree.Path("files/gone.txt") + "\n"),
            std::string::npos);
  struct Named {
    std::string word;
    bool takes;  // the line it names goes
  };
  for (const Named& n : std::vector<Named>{
           {tree.Path("files/c.txt"), true},        // the path of a "#" line
           {"^/srv/x\\tq", true},                   // a line as it stands, a backslash in it
           {tree.Path("other/report.txt"), false},  // another file of the same name
           {tree.Path("files/tmp"), false},         // "^/tmp" is no copy of a "tmp"
           {"", false},                             // no word names a line
           {tree.Path("files/gone.txt"), true},
       }) {
    SCOPED_TRACE(n.word);
    const std::string before = tree.Read("outb/139c0012.flo");
    EXPECT_EQ(Run({"--remove", "2:5020/18", n.word}, &err), n.takes ? 0 : 3) << err;
    EXPECT_EQ(tree.Read("outb/139c0012.flo") != before, n.takes);
  }
}

// attach.exe speaks its caller's language, in the caller's charset: its help, a refusal and the
// words of --list.
TEST_F(AttachExe, TheHelpARefusalAndTheListInTheCallersLanguage) {
  const std::string file = tree.Path("files/a b.txt");
  ASSERT_EQ(Run({file, "2:5020/17"}), 0);
  struct Case {
    const char* locale;
    std::string help, refusal, listed;  // what each says, as the terminal shows it
    const char* charset = "UTF-8";      // what the bytes are
  };
  const Case cases[] = {
      {"LC_ALL=C.UTF-8", "Запуск: attach.exe [-i] [-h]", "/x - не существующий обычный файл", "\tваш\t"},
      {"LC_ALL=C.UTF-8 LANGUAGE=en", "Запуск: attach.exe", "/x - не существующий", "\tваш\t"},
      {"LC_ALL=en_US.UTF-8", "Usage: attach.exe [-i] [-h]", "/x is not an existing regular file",
       "\tyours\t"},
      {"LC_ALL=ru_RU.UTF-8 LANGUAGE=de:en", "Usage: attach.exe", "/x is not an existing", "\tyours\t"},
      {"LC_ALL=ru_RU.KOI8-R", "Запуск: attach.exe", "/x - не существующий обычный файл", "\tваш\t", "KOI8-R"},
      {"LC_ALL=C", "Zapusk: attach.exe", "/x - ne sushhestvuyushhij", "\tvash\t"},  // spelt in ASCII
      // Any charset the C library converts to, with the caller's own rights (CP1125 spells Russian
      // as CP866 does).
      {"LC_ALL=uk_UA.CP1125", "Запуск: attach.exe", "/x - не существующий обычный файл", "\tваш\t", "CP866"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    language = c.locale;
    const TextCodec codec = TerminalCharset::For(c.charset, {}, false).Codec();
    const auto shown = [&](const std::string& bytes) {
      return TextCodec::Utf8().Encode(codec.Decode(bytes));
    };
    ASSERT_EQ(std::system((Attach() + " --help >" + tree.Path("help.txt")).c_str()), 0);
    EXPECT_EQ(shown(tree.Read("help.txt")).rfind(c.help, 0), 0u) << tree.Read("help.txt").substr(0, 80);
    std::string err;
    EXPECT_EQ(Run({"/x", "2:5020/17"}, &err), 3);
    EXPECT_NE(shown(err).find("attach.exe: " + c.refusal), std::string::npos) << err;
    ASSERT_EQ(std::system((Attach() + " --list >" + tree.Path("list.txt")).c_str()), 0);
    EXPECT_NE(shown(tree.Read("list.txt")).find(c.listed), std::string::npos) << tree.Read("list.txt");
  }
}

// Scripts (and the package's check) read the version from zelkor-attach, a link to attach.exe.
TEST_F(AttachExe, VersionIsTheProgramsOwn) {
  std::string err;
  EXPECT_EQ(Run({"--version"}, &err), 0);
  EXPECT_EQ(err, "");
  const std::string out = tree.Path("version.txt");
  ASSERT_EQ(std::system((tree.Path("bin/attach.exe") + " --version >" + out).c_str()), 0);
  EXPECT_EQ(tree.Read("version.txt"), std::string("attach.exe ") + zelkor::kVersion + "\n");
  EXPECT_FALSE(tree.Exists("outb"));
}

TEST_F(AttachExe, RefusalsHaveDistinctCodesAndWriteNothing) {
  const std::string file = tree.Path("files/a b.txt");
  tree.File("files/line\nbreak", "x");
  tree.File("files/blank at the end ", "x");
  tree.File("files/say \"hi\"", "x");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 1, "usage"},
           {{file}, 1, "usage"},
           {{file, "2:5020/17", "T-mail_robot"}, 1, "usage"},
           {{file, "2:5020/XX.X"}, 2, "not an address"},
           {{file, ""}, 2, "not an address"},
           {{tree.Path("files/missing"), "2:5020/17"}, 3, "not an existing regular file"},
           {{tree.Path("files"), "2:5020/17"}, 3, "not an existing regular file"},
           {{tree.Path("files/line\nbreak"), "2:5020/17"}, 3, "line break"},
           {{tree.Path("files/blank at the end ")}, 1, "usage"},
           {{tree.Path("files/blank at the end "), "2:5020/17"}, 3, "ends in white space"},
           {{tree.Path("files/say \"hi\""), "2:5020/17"}, 3, "'\"'"},
           {{file, "--help"}, 2, "not an address: \"--help\""},  // options end at the first operand
           {{"--", "-i", "2:5020/17"}, 3, "-i is not an existing regular file"},  // and at "--"
           {{file, "--", "2:5020/17"}, 1, "usage"},
           {{"--copy", file, "2:5020/17"}, 3, "(--copy asks for a copy), and no SPOOL is set"},
       }) {
    std::string err;
    EXPECT_EQ(Run(c.args, &err), c.code) << c.says << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    EXPECT_FALSE(tree.Exists("outb"));
  }
  // After the first operand every word is one, an option's name too (FROM and TO are not used).
  for (const char* word :
       {"--help", "--where", "--version", "--list", "--remove", "--binkd-node", "-i", "-h", "--copy", "--"}) {
    std::string err;
    EXPECT_EQ(Run({file, "2:5020/17", word, "x"}, &err), 0) << word << ": " << err;
    EXPECT_EQ(err, "") << word;
    EXPECT_EQ(tree.Read("outb/139c0011.flo"), file + "\n") << word;
    fs::remove_all(tree.Path("outb"));
  }
  tree.File("bin/attach.ini", "BINKD " + tree.Path("nowhere.cfg") + "\n");
  std::string err;
  EXPECT_EQ(Run({file, "2:5020/17"}, &err), 4);
  EXPECT_NE(err.find("no outbound known"), std::string::npos);
  tree.File("bin/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
  tree.File("outb/139c0011.bsy", "1\n");
  EXPECT_EQ(Run({file, "2:5020/17"}, &err), 5);
  EXPECT_NE(err.find("busy"), std::string::npos);
  EXPECT_FALSE(tree.Exists("outb/139c0011.flo"));
  EXPECT_TRUE(tree.Exists("outb/139c0011.bsy"));  // someone else's flag is left alone
}

TEST_F(AttachExe, AppendsToTheFlowFileKeepingItsLines) {
  tree.File("outb/139c0011.hlo", "/old/one\n^/old/two\n");
  tree.File("files/b.txt", "b");
  ASSERT_EQ(Run({"-i", "-h", tree.Path("files/a b.txt"), "2:5020/17", "T-mail_robot", "SysOp"}), 0);
  ASSERT_EQ(Run({"-h", tree.Path("files/b.txt"), "5020/17"}), 0);
  EXPECT_EQ(tree.Read("outb/139c0011.hlo"),
            "/old/one\n^/old/two\n" + tree.Path("files/a b.txt") + "\n" + tree.Path("files/b.txt") + "\n");
  EXPECT_FALSE(tree.Exists("outb/139c0011.bsy"));
  ASSERT_EQ(Run({"-i", tree.Path("files/b.txt"), "1:2/3.4"}), 0);
  EXPECT_EQ(tree.Read("outb.001/00020003.pnt/00000004.ilo"), tree.Path("files/b.txt") + "\n");
  fs::current_path(tree.Path("files"));
  ASSERT_EQ(Run({"b.txt", "2:5020/18"}), 0);  // a relative path goes in whole
  EXPECT_EQ(tree.Read("outb/139c0012.flo"), tree.Path("files/b.txt") + "\n");
  fs::current_path("/");
  // A relative path from a directory whose absolute name is longer than a path may be: no line
  // can name the file, and nothing is queued.
  const std::string step(200, 'd');
  ASSERT_EQ(chdir(tree.Path().c_str()), 0);
  int depth = 0;
  for (; depth < 25; ++depth) ASSERT_TRUE(mkdir(step.c_str(), 0755) == 0 && chdir(step.c_str()) == 0);
  { std::ofstream("deep.txt") << "deep"; }
  std::string deep;
  EXPECT_EQ(Run({"deep.txt", "2:5020/21"}, &deep), 3) << deep;
  EXPECT_NE(deep.find("cannot resolve deep.txt"), std::string::npos) << deep;
  unlink("deep.txt");
  for (; depth > 0; --depth) ASSERT_TRUE(chdir("..") == 0 && rmdir(step.c_str()) == 0);
  fs::current_path("/");
  EXPECT_FALSE(tree.Exists("outb/139c0015.flo"));
  // Started with no standard input, the file may come as descriptor 0: it is queued all the same.
  shell = "exec 0<&-; ";
  ASSERT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/19"}), 0);
  EXPECT_EQ(tree.Read("outb/139c0013.flo"), tree.Path("files/a b.txt") + "\n");
  // A flow file the file size limit stops: said, and the flow file as it was (the process is not
  // ended by SIGXFSZ).
  const std::string full = std::string(4089, 'f') + "\n";
  tree.File("outb/139c0014.flo", full);
  shell = "ulimit -f 8; ";  // 4096 bytes
  std::string err;
  EXPECT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/20"}, &err), 6) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_TRUE(tree.Read("outb/139c0014.flo") == full);
}

TEST_F(AttachExe, DomainsAsBinkdMatchesThem) {
  UseBinkd();
  const std::string file = tree.Path("files/a b.txt");
  std::string err;
  EXPECT_EQ(Run({file, "5:1/1@OTHERNET"}, &err), 0) << err;
  EXPECT_EQ(tree.Read("othernet/00010001.flo"), file + "\n");
  EXPECT_EQ(Run({file, "5:1/2"}, &err), 0) << err;  // no domain: the one of zone 5
  EXPECT_EQ(tree.Read("othernet/00010002.flo"), file + "\n");
  EXPECT_EQ(Run({file, "5:1/3@nosuch"}, &err), 2);
  EXPECT_NE(err.find("unknown domain \"nosuch\""), std::string::npos) << err;
  EXPECT_FALSE(tree.Exists("outb")) << "fidonet's outbound took another domain's file";
  EXPECT_FALSE(tree.Exists("othernet/00010003.flo"));
}

TEST_F(AttachExe, AnIncludeLoopIsReportedNotFollowed) {
  std::string loop;
  for (int i = 0; i < 5; ++i) loop += "include " + tree.Path("binkd.cfg") + "\n";
  UseBinkd(loop);
  std::string err;
  EXPECT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/17"}, &err), 0) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  EXPECT_NE(err.find("include loop"), std::string::npos) << err;
  EXPECT_TRUE(tree.Exists("outb/139c0011.flo"));
  EXPECT_EQ(Run({"--list"}, &err), 0) << err;  // --list says it too
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  EXPECT_NE(err.find("include loop"), std::string::npos) << err;
}

TEST_F(AttachExe, AFlowFileThatIsALinkOrAFifoIsRefusedAndTheFlagRemoved) {
  tree.File("files/target", "keep\n");
  tree.Mkdir("outb");
  fs::create_symlink(tree.Path("files/target"), tree.Path("outb/139c0011.flo"));
  ASSERT_EQ(mkfifo(tree.Path("outb/139c0012.flo").c_str(), 0644), 0);
  std::string err;
  EXPECT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/17"}, &err), 6);
  EXPECT_NE(err.find("139c0011.flo is a symbolic link; a flow file must be a regular file: not written"),
            std::string::npos)
      << err;
  EXPECT_EQ(tree.Read("files/target"), "keep\n");
  EXPECT_FALSE(tree.Exists("outb/139c0011.bsy"));
  EXPECT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/18"}, &err), 6);  // must not hang
  EXPECT_NE(err.find("139c0012.flo is not a regular file (a FIFO, device or directory): not written"),
            std::string::npos)
      << err;
  EXPECT_FALSE(tree.Exists("outb/139c0012.bsy"));
}

TEST_F(AttachExe, ALastLineLeftWithoutItsEndGetsOneFirst) {
  tree.File("outb/139c0011.flo", "/srv/f");  // someone died halfway through a line
  const std::string file = tree.Path("files/a b.txt");
  ASSERT_EQ(Run({file, "2:5020/17"}), 0);
  // Appended straight on, the two would become one line, /srv/f followed by the new path, which
  // names neither file.
  EXPECT_EQ(tree.Read("outb/139c0011.flo"), "/srv/f\n" + file + "\n");
}

// A flag is taken over when its holder is gone, when attach.exe has held it longer than a flow
// file's change takes, or when it is older than kill-old-bsy; else it is waited for. Another
// tool's flag, whose form says nothing, only by its age.
TEST_F(AttachExe, ABusyFlagIsTakenOverOnlyWhenItsHolderIsGoneFrozenOrTooOld) {
  const std::string file = tree.Path("files/a b.txt");
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string live = std::to_string(getpid()) + "\n";
  const std::string ours = OwnFlagText();  // this process's, in attach.exe's form: alive
  const FlagHolder me = ParseFlag(ours);
  ASSERT_EQ(me.kind, FlagHolder::kAttach) << ours;
  const std::string form = std::to_string(me.pid) + " attach.exe ";
  struct Case {
    std::string what, flag;
    std::string binkdExtra, iniExtra;  // binkd's configuration's and attach.ini's lines
    int minutes;                       // the flag's age
    int code;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           // Nothing set: a live holder's flag is never stale, as in binkd.
           {"a live program's", live, "", "", 600, 5,
            "made 600 minutes ago (when no mailer or tool holds it, KILL_OLD_BSY"},
           {"another tool's", "BinkleyTerm\n", "", "", 600, 5, "made 600 minutes ago"},
           {"an empty one", "", "", "", 600, 5, "made 600 minutes ago"},
           {"a number past any process's", "99999999\n", "", "", 600, 5, "made 600 minutes ago"},
           {"a process's, in another tool's words", live.substr(0, live.size() - 1) + " hpt-1.9.0  7 boot\n",
            "", "", 600, 5, "made 600 minutes ago"},
           {"a live program's, younger", live, "", "KILL_OLD_BSY 1h\n", 50, 5,
            "(removed once older than 60 minutes, KILL_OLD_BSY in "},
           {"a live program's, in seconds", live, "", "KILL_OLD_BSY 90\n", 0, 5,
            "(removed once older than 90 seconds, KILL_OLD_BSY in "},
           {"a live program's, seconds past an hour", live, "", "KILL_OLD_BSY 3601\n", 0, 5,
            "(removed once older than 60 minutes, KILL_OLD_BSY in "},
           {"a live program's, a minute", live, "", "KILL_OLD_BSY 60\n", 0, 5,
            "(removed once older than 1 minute, KILL_OLD_BSY in "},
           {"a live program's, older", live, "", "KILL_OLD_BSY 1h\n", 61, 0,
            "(the limit is 60 minutes, KILL_OLD_BSY in "},
           {"another tool's, older", "BinkleyTerm\n", "", "KILL_OLD_BSY 1h\n", 61, 0, "untouched for "},
           {"binkd's kill-old-bsy, younger", live, "kill-old-bsy 2h\n", "", 61, 5,
            "(removed once older than 120 minutes, kill-old-bsy in "},
           // The flag's age is measured, so its figure may be past 660 seconds on a slow machine.
           {"binkd's kill-old-bsy, older", live, "kill-old-bsy 10m\n", "", 11, 0,
            "(the limit is 10 minutes, kill-old-bsy"},
           {"attach.ini's rule wins", live, "kill-old-bsy 10m\n", "KILL_OLD_BSY 1h\n", 11, 5,
            "KILL_OLD_BSY in"},
           // A holder that is gone: at once, whatever the rules.
           {"a gone program's", std::to_string(gone) + "\n", "", "", 0, 0,
            "process " + std::to_string(gone) + ", is gone"},
           {"attach.exe's of a process started later",
            form + std::to_string(me.start + 1) + " " + me.boot + "\n", "", "", 0, 0, "is gone"},
           {"attach.exe's of another boot", form + std::to_string(me.start) + " 0-other-boot\n", "", "", 0, 0,
            "is gone"},
           // attach.exe alive: a flow file's change takes far less than FLAG_LIMIT; one held longer
           // is frozen (a cgroup its caller owns).
           {"attach.exe's, held a moment", ours, "", "", 0, 5, "made 0 minutes ago"},
           {"attach.exe's, held too long", ours, "", "", 2, 0,
            "has held it for 2 minutes, longer than a flow file's change takes (1 minute, FLAG_LIMIT)"},
           {"attach.exe's, within FLAG_LIMIT", ours, "", "FLAG_LIMIT 300\n", 2, 5, "made 2 minutes ago"},
       }) {
    SCOPED_TRACE(c.what);
    UseBinkd(c.binkdExtra);
    tree.File("bin/attach.ini", "BINKD " + tree.Path("binkd.cfg") + "\nBUSY_WAIT 0\n" + c.iniExtra);
    fs::remove_all(tree.Path("outb"));
    tree.File("outb/139c0011.bsy", c.flag);
    Age("outb/139c0011.bsy", c.minutes);
    std::string err;
    EXPECT_EQ(Run({file, "2:5020/17"}, &err), c.code) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find("took over the busy flag") != std::string::npos, c.code == 0) << err;
    EXPECT_EQ(tree.Exists("outb/139c0011.bsy"), c.code != 0) << err;
    EXPECT_EQ(tree.Read("outb/139c0011.bsy"), c.code != 0 ? c.flag : "")
        << "a flag waited for is left as it was";
    EXPECT_EQ(tree.Read("outb/139c0011.flo"), c.code == 0 ? file + "\n" : "") << err;
    EXPECT_TRUE(fs::is_empty(tree.Path("outb")) || c.code == 0 || fs::exists(tree.Path("outb/139c0011.bsy")));
  }
}

// The outbound or spool attach.exe makes where missing: every level 0777 less the umask, a
// parent's set-group-id bit passed on; what is there already is left as it is.
TEST(Access, MissingDirectoriesAreMadeWithTheUmaskAndTheParentsGroupBit) {
  TempTree tree;
  tree.Mkdir("shared");
  ASSERT_EQ(chmod(tree.Path("shared").c_str(), 02775), 0);
  const mode_t was = umask(002);
  const bool made = MakeDirectories(tree.Path("plain/a/b")) && MakeDirectories(tree.Path("shared/out/node"));
  const bool again = MakeDirectories(tree.Path("plain/a/b"));
  umask(was);
  ASSERT_TRUE(made);
  EXPECT_TRUE(again) << "the directories exist already";
  struct Case {
    std::string dir;
    mode_t mode;
  };
  for (const Case& c :
       std::vector<Case>{{"plain/a", 0775}, {"plain/a/b", 0775}, {"shared/out/node", 02775}}) {
    struct stat st {};
    ASSERT_EQ(stat(tree.Path(c.dir).c_str(), &st), 0) << c.dir;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.dir;
  }
  tree.File("file");
  errno = 0;
  EXPECT_FALSE(MakeDirectories(tree.Path("file/under")));
  EXPECT_EQ(errno, ENOTDIR);
  // Every level made new (here below the working directory), whatever errno said before.
  fs::current_path(tree.Path());
  errno = ENOENT;
  EXPECT_TRUE(MakeDirectories("new/a"));
  EXPECT_TRUE(tree.Exists("new/a"));
  fs::current_path("/");
}

// A small tmpfs over the outbound, filled to the last page; unmounted at the end.
struct FullOutbound {
  std::string dir;
  bool mounted = false;
  explicit FullOutbound(const std::string& where, const char* size = "size=64k") : dir(where) {
    fs::create_directories(dir);
    mounted = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, size) == 0;
  }
  ~FullOutbound() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
  void Fill() {
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
};

TEST_F(AttachExe, AFullFileSystemLeavesTheFlowFileWholeAndTheNextLineRight) {
  FullOutbound full(tree.Path("outb"));
  if (!full.mounted) GTEST_SKIP() << "needs root and tmpfs mounts (the suite runs as root in CI)";
  // The flow file ends 6 bytes before its page does: the new line needs a page there is not.
  const std::string old = "/old/" + std::string(4084, 'x') + "\n";
  tree.File("outb/139c0011.flo", old);
  full.Fill();
  // One page left: the busy flag's, not the line's.
  ASSERT_EQ(truncate(tree.Path("outb/filler").c_str(), fs::file_size(tree.Path("outb/filler")) - 4096), 0);
  const std::string first = tree.Path("files/a b.txt");
  std::string err;
  EXPECT_EQ(Run({first, "2:5020/17"}, &err), 6);
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_EQ(tree.Read("outb/139c0011.flo"), old);
  EXPECT_FALSE(tree.Exists("outb/139c0011.bsy"));
  EXPECT_EQ(Run({first, "2:5020/18"}, &err), 6);  // a node without a flow file: none is left empty
  EXPECT_FALSE(tree.Exists("outb/139c0012.flo"));
  fs::remove(tree.Path("outb/filler"));
  tree.File("files/second.bin", "2");
  EXPECT_EQ(Run({tree.Path("files/second.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_EQ(tree.Read("outb/139c0011.flo"), old + tree.Path("files/second.bin") + "\n");
}

TEST_F(AttachExe, ParallelRunsForOneNodeAllLand) {
  // Replaces SetUp's BUSY_WAIT 0, with which a run that met another's flag would give up with code
  // 5. Run's own limit of 30 seconds includes the waiting, so each of the 24 has to get through
  // within it.
  tree.File("bin/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 30\n");
  constexpr int kRuns = 24;
  for (int i = 0; i < kRuns; ++i) tree.File("files/f" + std::to_string(i), "x");
  std::vector<std::thread> runs;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed. The codes are read after every thread has been joined.
  std::vector<int> codes(kRuns, -1);
  for (int i = 0; i < kRuns; ++i)
    runs.emplace_back([&, i] {
      codes[static_cast<size_t>(i)] = Run({tree.Path("files/f" + std::to_string(i)), "2:5020/17"});
    });
  for (std::thread& t : runs) t.join();
  for (int code : codes) EXPECT_EQ(code, 0);
  const std::string flow = tree.Read("outb/139c0011.flo");
  // 24 line ends here and 24 different paths found below mean that no line was lost, doubled or
  // mixed with another. The line end in that search keeps f1 from being found in f10.
  EXPECT_EQ(std::count(flow.begin(), flow.end(), '\n'), kRuns);
  for (int i = 0; i < kRuns; ++i)
    EXPECT_NE(flow.find(tree.Path("files/f" + std::to_string(i)) + "\n"), std::string::npos) << i;
}

// A path lies under a directory by its words, name by name: /homework is not under /home.
// In place where the mailer can take the file by its name; where it cannot (a service kept from
// /tmp, a name that leads to another file than the one opened), a copy, refused without a spool.
TEST(QueuePlan, InPlaceOnlyWhereTheMailerFindsThisFileByItsName) {
  TempTree tree{"/tmp"};
  tree.File("a.txt", "a");
  tree.File("b.txt", "b");
  const int fd = open(tree.Path("a.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Mailer mailer;  // root: it reads everything
  Outbound out;   // no spool
  struct Case {
    std::string line;
    bool confined, inPlace;
  };
  for (const Case& c : std::vector<Case>{{tree.Path("a.txt"), false, true},
                                         {tree.Path("a.txt"), true, false},
                                         {tree.Path("b.txt"), false, false}}) {
    mailer.confined = c.confined;
    const QueuePlan plan = PlanQueue(QueueAsk{c.line, fd, 0, false, false}, mailer, out);
    EXPECT_EQ(plan.refusal == AttachError::kNone && !plan.copy, c.inPlace)
        << c.line << c.confined << plan.message;
  }
  close(fd);
}

TEST(QueuePlan, APathUnderADirectoryIsUnderItNameByName) {
  for (const auto& [path, dir, under] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"/home", "/home", true},
           {"/home/a/b", "/home", true},
           {"/homework/a", "/home", false},
           {"/hom", "/home", false},
           {"/var/tmpfiles/a", "/var/tmp", false},
           {"/var/tmp/a", "/var/tmp", true},
       })
    EXPECT_EQ(PathUnder(path, dir), under) << path << " " << dir;
}

TEST(FlowLine, TheMarkedNameMadeAbsoluteByItsWords) {
  struct Case {
    std::string path, cwd, line;
  };
  // Worked out on the text alone: "../v/a.txt" from /home/u drops the u and gives /home/v/a.txt.
  // The file system is not asked, so a link keeps its own name and is not replaced by its target.
  for (const Case& c : std::vector<Case>{
           {"a.txt", "/home/u", "/home/u/a.txt"},
           {"./d/../a.txt", "/home/u", "/home/u/a.txt"},
           {"../v/a.txt", "/home/u", "/home/v/a.txt"},
           {"/srv//files/./a.txt", "/x", "/srv/files/a.txt"},
           {"../../../a", "/home/u", "/a"},  // ".." above the root stays there
           {"link.txt", "/", "/link.txt"},
       }) {
    EXPECT_EQ(LexicalAbsolutePath(c.path, c.cwd), c.line) << c.path;
  }
  // What binkd reads as queued: blanks at the end cut, sent ('~') and empty lines left out.
  EXPECT_EQ(QueuedPaths("/a\n^/b \r\n#/c\n~/d\n\n\t\n/e"),
            (std::vector<std::string>{"/a", "/b", "/c", "/e"}));
}

// A root that any identity may pass through, for judging others' access.
struct OpenTree : TempTree {
  // Without x for others on the root, the walk would already be refused there and the rows would
  // no longer test the modes they set.
  OpenTree() { chmod(Path().c_str(), 0755); }
  void Own(const std::string& rel, uid_t uid, gid_t gid, mode_t mode) const {
    ASSERT_EQ(chown(Path(rel).c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(Path(rel).c_str(), mode), 0);
  }
};

// The mailer is the outbound's owner (or that of the nearest directory above it that is there),
// with the outbound's group and every group the system gives its user, named in words; here the
// system's users and groups are the test's own files, seen in a mount namespace of a child.
TEST(Access, TheMailerIsTheOutboundsOwnerWithEveryGroupTheSystemGivesHim) {
  const InLanguage english(Language::kEnglish);  // the names read below are the English ones
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give files to other users and to mount (CI runs as root)";
  OpenTree tree;
  tree.Mkdir("spool/outb");
  tree.Own("spool", 64000, 64050, 0755);
  tree.Own("spool/outb", 64000, 64050, 02775);
  tree.Mkdir("other");
  tree.Own("other", 64101, 64102, 0755);
  tree.File("passwd", "root:x:0:0:root:/root:/bin/sh\nftn:x:64000:64001::/nonexistent:/bin/false\n");
  std::string group = "root:x:0:\nftnmain:x:64001:\nuucp:x:64050:\n", more;
  for (int i = 0; i < 70; ++i) {  // more than a first guess of 64 holds
    group += "g" + std::to_string(i) + ":x:" + std::to_string(65000 + i) + ":ftn\n";
    more += " " + std::to_string(65000 + i);
  }
  tree.File("group", group);
  struct Case {
    std::string dir, seen;  // seen: "UID GROUPS...; NAME"
  };
  const std::vector<Case> cases{
      {tree.Path("spool/outb"),
       "64000 64050" + more + " 64001; ftn with group uucp, owner and group of " + tree.Path("spool/outb")},
      {tree.Path("spool/outb/not/there"),
       "64000 64050" + more + " 64001; ftn with group uucp, owner and group of " + tree.Path("spool/outb")},
      {tree.Path("other/x"),
       "64101 64102; uid 64101 with group gid 64102, owner and group of " + tree.Path("other")},
      {"/q/zelkor-not-there", "0 0; root with group root, owner and group of /"},
  };
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(tree.Path("passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
        mount(tree.Path("group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
      _exit(120);
    std::string out;
    for (const Case& c : cases) {
      std::string name;
      const Identity who = MailerOf(c.dir, name);
      out += std::to_string(who.uid);
      for (gid_t g : who.groups) out += " " + std::to_string(g);
      out += "; " + name + "\n";
    }
    _exit(write(pipe[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 121);
  }
  close(pipe[1]);
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(pipe[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string expected;
  for (const Case& c : cases) expected += c.seen + "\n";
  EXPECT_EQ(seen, expected);
}

TEST(Access, WhoCanReadIsJudgedAsTheKernelJudges) {
  const InLanguage english(Language::kEnglish);  // the reasons read below are the English ones
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give files to other users (the suite runs as root in CI)";
  const uid_t mailer = 64000, sysop = 64101;
  const Identity who{mailer, {64000, 64050}};
  struct Case {
    uid_t dirOwner;
    gid_t dirGroup;
    mode_t dirMode;
    uid_t fileOwner;
    gid_t fileGroup;
    mode_t fileMode;
    std::string says;  // empty: readable
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, 0755, mailer, 0, 0400, ""},                 // owner
           {0, 0, 0755, mailer, 64000, 0044, "cannot read"},  // the owner's bits count, not the group's
           {0, 0, 0755, sysop, 64000, 0640, ""},              // group
           {0, 0, 0755, sysop, 64050, 0640, ""},              // another group of the user
           {0, 0, 0755, sysop, 64000, 0604, "cannot read"},   // group, without r
           {0, 0, 0755, sysop, sysop, 0644, ""},              // other
           {0, 0, 0755, sysop, sysop, 0640, "f.txt (0640 uid 64101:gid 64101)"},  // other, without r
           {sysop, sysop, 0700, sysop, sysop, 0644, "cannot pass "},           // a home without x for others
           {sysop, 64000, 0750, sysop, sysop, 0644, ""},                       // the group may pass
           {sysop, 64000, 0740, sysop, sysop, 0644, "home (0740 uid 64101:"},  // r without x
           {mailer, 0, 0300, sysop, sysop, 0644, ""},                          // x without r is enough
           {0, 0, 0700, sysop, sysop, 0644, "home (0700 root:root)"},          // names where there are
       }) {
    OpenTree tree;
    tree.File("home/f.txt", "x");
    tree.Own("home/f.txt", c.fileOwner, c.fileGroup, c.fileMode);
    tree.Own("home", c.dirOwner, c.dirGroup, c.dirMode);
    const std::string why = WhyCannotRead(tree.Path("home/f.txt"), who);
    const std::string row = std::to_string(c.dirMode) + "/" + std::to_string(c.fileMode);
    if (c.says.empty())
      EXPECT_EQ(why, "") << row;
    else
      EXPECT_NE(why.find(c.says), std::string::npos) << row << ": " << why;
  }
  // Through a link, the directories of the place it leads to count too.
  OpenTree tree;
  tree.File("closed/f.txt", "x");
  tree.Own("closed", sysop, sysop, 0700);
  fs::create_symlink(tree.Path("closed/f.txt"), tree.Path("link.txt"));
  EXPECT_NE(WhyCannotRead(tree.Path("link.txt"), who).find("cannot pass " + tree.Path("closed") + " (0700"),
            std::string::npos);
  EXPECT_EQ(WhyCannotRead(tree.Path("link.txt"), Identity{0, {0}}), "");  // root reads everything
}

// Access control lists count as the kernel counts them: a named user's entry before the groups',
// any matching group entry that grants, a matching one that does not denies, the mask limits;
// a mask of --- leaves the list unread, and the mode alone decides.
TEST(Access, AccessControlListsCountAsTheKernelCountsThem) {
  const InLanguage english(Language::kEnglish);  // the reasons read below are the English ones
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give files to other users (the suite runs as root in CI)";
  if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "setfacl is not installed";
  const uid_t mailer = 64000, sysop = 64101;
  struct Case {
    gid_t fileGroup;
    mode_t fileMode;
    std::string acl;                          // for setfacl -m
    std::string says;                         // empty: readable
    std::vector<gid_t> groups{64000, 64050};  // the mailer's
  };
  // More entries than a small buffer holds: 70 other users', and one for the mailer that denies.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "u:" + std::to_string(70000 + i) + ":r,";
  for (const Case& c : std::vector<Case>{
           {sysop, 0600, "u:64000:r", ""},                  // a named user's entry
           {sysop, 0644, "u:64000:-", "cannot read"},       // one that denies, though others read
           {sysop, 0600, "u:64999:r", "cannot read"},       // another user's entry
           {sysop, 0600, "g:64050:r", ""},                  // a named group of the user's
           {sysop, 0644, "g:64050:-", "cannot read"},       // a matching group denies, others do not count
           {64000, 0600, "g:64050:r", ""},                  // one matching group grants enough
           {sysop, 0600, "u:64000:r,m::-", "cannot read"},  // the mask limits the named user
           {sysop, 0600, "g:64050:r,m::-", "cannot read"},  // ... and a named group
           {64000, 0640, "g:64050:-,m::r", ""},             // the owning group's entry grants
           {sysop, 0604, "u:64000:-,m::-", ""},             // under a mask of --- the list is not read:
           {sysop, 0604, "g:64050:-,m::-", ""},             // ... the others' bits count
           {sysop, 0600, "u:64000:r,m::w", "cannot read"},  // a mask that lets some bits through
           {sysop, 0644, "u:64999:r", ""},                  // no entry of the mailer's: the others'
           {sysop, 0600, "u:16841216:r", "cannot read"},    // 64000 + 2^24: all four bytes of an id
           {sysop, 0600, "u:64050:r", "cannot read"},       // a user whose number is one of his groups'
           {sysop, 0600, "g:64999:r", "cannot read"},       // a group he is not in
           {sysop, 0600, "g:64000:r", "cannot read", {64050}},  // ... whose number is his user's
           {64000, 0600, "g::-,u:64999:r", "cannot read"},      // the owning group's entry denies
           {sysop, 0604, many + "u:64000:-", "cannot read"},
       }) {
    OpenTree tree;
    tree.File("home/f.txt", "x");
    tree.Own("home/f.txt", sysop, c.fileGroup, c.fileMode);
    tree.Own("home", 0, 0, 0755);
    ASSERT_EQ(std::system(("setfacl -m " + c.acl + " " + tree.Path("home/f.txt")).c_str()), 0) << c.acl;
    const std::string why = WhyCannotRead(tree.Path("home/f.txt"), Identity{mailer, c.groups});
    if (c.says.empty())
      EXPECT_EQ(why, "") << c.acl;
    else
      EXPECT_NE(why.find(c.says), std::string::npos) << c.acl << ": " << why;
  }
}

TEST_F(AttachExe, WhatItMakesTakesTheOutboundsModesWhateverTheUmask) {
  struct Case {
    mode_t outbound;  // the outbound's mode
    mode_t mask;      // the caller's umask
    mode_t flow, dir;
  };
  // The flow file's mode is the outbound's without x and set-group-id: 02775 & 0666 is 0664, 0755
  // gives 0644 and 0770 gives 0660. Left to a umask of 077 it would be 0600, which the group of a
  // shared outbound could not read.
  for (const Case& c : std::vector<Case>{
           {02775, 022, 0664, 02775},  // a shared outbound: the group reads and writes, set-group-id kept
           {02775, 002, 0664, 02775},
           {02775, 077, 0664, 02775},  // umask 077 still leaves binkd's group read and write
           {0755, 022, 0644, 0755},
           {0755, 002, 0644, 0755},
           {0700, 077, 0600, 0700},
           {0770, 077, 0660, 0770},
       }) {
    fs::remove_all(tree.Path("outb"));
    fs::remove_all(tree.Path("outb.001"));
    tree.Mkdir("outb");
    chmod(tree.Path("outb").c_str(), c.outbound);
    const mode_t before = umask(c.mask);
    std::string err;
    // The two sends make both kinds of directory: one ending in .pnt inside the outbound for point
    // 3, and outb.001 beside it for zone 1.
    EXPECT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/17.3"}, &err), 0) << err;
    EXPECT_EQ(Run({tree.Path("files/a b.txt"), "1:2/3"}, &err), 0) << err;
    umask(before);
    auto mode = [&](const std::string& rel) {
      // The result of stat is not checked, but st starts as zero, and a mode of 0 matches no row
      // if the file is missing.
      struct stat st {};
      stat(tree.Path(rel).c_str(), &st);
      return st.st_mode & 07777;
    };
    const std::string row = std::to_string(c.outbound) + " " + std::to_string(c.mask);
    EXPECT_EQ(mode("outb/139c0011.pnt"), c.dir) << row;
    EXPECT_EQ(mode("outb/139c0011.pnt/00000003.flo"), c.flow) << row;
    // A zone's outbound lies beside the outbound, not in it: its set-group-id bit is its parent's.
    EXPECT_EQ(mode("outb.001") & 0777, c.dir & 0777) << row;
    EXPECT_EQ(mode("outb.001/00020003.flo"), c.flow) << row;
  }
  // The busy flag too.
  chmod(tree.Path("outb").c_str(), 02775);
  const mode_t before = umask(022);
  mode_t flag = 0;
  std::string message, report;
  // The flag exists only while the work runs, so its mode has to be read inside. Under umask 022
  // an ordinary creation with 0666 would give 0644; 0664 shows that the outbound's mode was
  // followed.
  UnderBusyFlag(tree.Path("outb/x.bsy"), Outbound{tree.Path("outb"), 2}, message, report, [&] {
    struct stat st {};
    stat(tree.Path("outb/x.bsy").c_str(), &st);
    flag = st.st_mode & 07777;
    return AttachError::kNone;
  });
  umask(before);
  EXPECT_EQ(flag, 0664u);
  // An existing flow file keeps its mode.
  tree.File("outb/139c0012.flo", "");
  // 0600 differs from the 0664 that a new flow file would get in this outbound, so replacing the
  // file or resetting its mode would show.
  chmod(tree.Path("outb/139c0012.flo").c_str(), 0600);
  ASSERT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/18"}), 0);
  struct stat st {};
  stat(tree.Path("outb/139c0012.flo").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AttachExe, AFileIsQueuedOnceUnderTheNameMarkedAndNoOtherTakesItsName) {
  tree.File("files/report.txt", "one");
  tree.File("other/report.txt", "two");
  tree.File("other/sent.txt", "sent");
  fs::create_symlink(tree.Path("files/report.txt"), tree.Path("files/latest.txt"));
  fs::create_symlink(tree.Path("files/report.txt"), tree.Path("other/alias.txt"));
  tree.File("other/sub/x", "");
  tree.File("other/note.txt", "note");
  fs::create_symlink(tree.Path("other/sub"), tree.Path("files/deep"));
  tree.File("outb/139c0011.hlo", "~" + tree.Path("files/sent.txt") + "\n");  // sent already
  const std::string flo = "outb/139c0011.flo";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;   // on standard error; empty: nothing
    std::string added;  // the line added to the .flo; empty: none
  };
  fs::current_path(tree.Path("files"));
  for (const Case& c : std::vector<Case>{
           {{"./../files/latest.txt", "2:5020/17"}, 0, "", tree.Path("files/latest.txt")},  // the link's name
           {{tree.Path("files/latest.txt"), "2:5020/17"}, 0, "already queued", ""},
           {{"-i", "latest.txt", "2:5020/17"}, 0, "already queued", ""},            // any flavour
           {{tree.Path("other/alias.txt"), "2:5020/17"}, 0, "already queued", ""},  // the same file
           {{tree.Path("files/report.txt"), "2:5020/17"}, 0, "already queued", ""},
           {{tree.Path("other/report.txt"), "2:5020/17"}, 0, "", tree.Path("other/report.txt")},
           {{tree.Path("files/report.txt"), "2:5020/17"}, 0, "already queued", ""},  // as latest.txt
           {{tree.Path("other/sent.txt"), "2:5020/17"}, 0, "", tree.Path("other/sent.txt")},
           // ".." after a link to a directory is where the link leads: its directory resolved
           {{"deep/../note.txt", "2:5020/17"}, 0, "", tree.Path("other/note.txt")},
           {{"deep/../../files/deep/../note.txt", "2:5020/17"}, 0, "already queued", ""},
           {{tree.Path("files/b.txt"), "2:5020/17"}, 3, "not an existing regular file", ""},
       }) {
    const std::string before = tree.Read(flo);
    std::string err;
    EXPECT_EQ(Run(c.args, &err), c.code) << c.args[0] << ": " << err;
    if (c.says.empty())
      EXPECT_EQ(err, "") << c.args[0];
    else
      EXPECT_NE(err.find(c.says), std::string::npos) << c.args[0] << ": " << err;
    EXPECT_EQ(tree.Read(flo), before + (c.added.empty() ? "" : c.added + "\n")) << c.args[0];
  }
  // Another file of a name queued already would arrive in its place.
  tree.File("third/report.txt", "three");
  std::string err;
  fs::remove(tree.Path(flo));
  tree.File(flo, "^" + tree.Path("other/report.txt") + "\n");
  EXPECT_EQ(Run({tree.Path("third/report.txt"), "2:5020/17"}, &err), 3);
  EXPECT_NE(err.find("another file of yours named report.txt is queued for this node already"),
            std::string::npos)
      << err;
  EXPECT_EQ(Run({"-h", tree.Path("third/report.txt"), "2:5020/17"}, &err), 3) << err;
  EXPECT_EQ(Run({tree.Path("third/report.txt"), "2:5020/18"}, &err), 0) << err;  // another node
  // Every flavour's flow file counts, a line marked to be truncated after sending ('#') too.
  fs::remove(tree.Path(flo));
  tree.File("outb/139c0011.clo", "#" + tree.Path("third/report.txt") + "\n");
  EXPECT_EQ(Run({tree.Path("third/report.txt"), "2:5020/17"}, &err), 0) << err;
  EXPECT_NE(err.find("already queued"), std::string::npos) << err;
  EXPECT_FALSE(tree.Exists(flo));
  fs::current_path("/");
}

TEST_F(AttachExe, ASpoolQueuesAWholeCopyTheMailerDeletes) {
  tree.File("bin/attach.ini",
            "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\nSPOOL " + tree.Path("spool") + "/\n");
  tree.File("files/data.bin", std::string(100000, 'd'));
  tree.File("other/data.bin", "another");
  const std::string copy = tree.Path(OwnSpool("2.5020.17.0/data.bin"));  // SPOOL/UID/NODE: who queued it
  std::string err;
  ASSERT_EQ(Run({tree.Path("files/data.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_EQ(tree.Read("outb/139c0011.flo"), "^" + copy + "\n");
  EXPECT_EQ(tree.Read(OwnSpool("2.5020.17.0/data.bin")), std::string(100000, 'd'));
  struct stat st {};
  stat(copy.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0040, 0040u) << "the outbound's group reads the copy";
  stat(tree.Path(OwnSpool("2.5020.17.0")).c_str(), &st);
  EXPECT_EQ(st.st_mode & 0070, 0070u) << "the outbound's group deletes the copy";
  EXPECT_EQ(Run({tree.Path("files/data.bin"), "2:5020/17"}, &err), 0);
  EXPECT_NE(err.find("already queued"), std::string::npos) << err;
  EXPECT_EQ(Run({tree.Path("other/data.bin"), "2:5020/17"}, &err), 3);  // never replaces a queued copy
  EXPECT_NE(err.find("another file of yours named data.bin"), std::string::npos) << err;
  EXPECT_EQ(tree.Read(OwnSpool("2.5020.17.0/data.bin")), std::string(100000, 'd'));
  EXPECT_EQ(tree.Read("outb/139c0011.flo"), "^" + copy + "\n");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(tree.Path(OwnSpool("2.5020.17.0"))), fs::directory_iterator()), 1)
      << "no copy left behind";
  // A copy of another user's of the same name is not named by the name.
  tree.File("outb/139c0011.flo",
            tree.Read("outb/139c0011.flo") + "^" + tree.Path("spool/1234/2.5020.17.0/x.bin\n"));
  const std::string queued = tree.Read("outb/139c0011.flo");
  EXPECT_EQ(Run({"--remove", "2:5020/17", tree.Path("files/x.bin")}, &err), 3) << err;
  EXPECT_EQ(tree.Read("outb/139c0011.flo"), queued);
  // The group reads the copy whatever the caller's umask: it takes its spool's modes.
  tree.File("files/private.bin", "p");
  const mode_t mask = umask(077);
  EXPECT_EQ(Run({tree.Path("files/private.bin"), "2:5020/17"}, &err), 0) << err;
  umask(mask);
  stat(tree.Path(OwnSpool("2.5020.17.0/private.bin")).c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  // Sent, its copy not yet deleted: the file goes again, though another line of the user's is
  // there and the copy left reads the same.
  tree.File("outb/139c0011.flo", "~" + copy + "\n^" + tree.Path(OwnSpool("2.5020.17.0/private.bin")) + "\n");
  EXPECT_EQ(Run({tree.Path("files/data.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_TRUE(tree.Read("outb/139c0011.flo").ends_with("\n^" + copy + "\n"))
      << tree.Read("outb/139c0011.flo");
  // A file whose size says more than it holds (sysfs gives 4096 for one line; a file cut short
  // while it is copied is the same): the copy holds what there was. Where /sys has no such file
  // the row has nothing to try.
  const std::string sys = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (std::ifstream in{sys}) {
    const std::string held{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(Run({"--copy", sys, "2:5020/19"}, &err), 0) << err;
    EXPECT_EQ(tree.Read(OwnSpool("2.5020.19.0/enabled")), held);
  }
}

// Without a spool, a file the mailer (the outbound's owner and groups) cannot read is not queued,
// and the reason names the directory that stops it.
TEST_F(AttachExe, AFileTheMailerCannotReadIsNotQueued) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give files to other users (the suite runs as root in CI)";
  // The tree's root has to be open to the mailer, or the reason would name it and not home/secret.
  chmod(tree.Path().c_str(), 0755);
  tree.Mkdir("outb");
  // The owner and group of outb say who the mailer is, here uid 64000 with group 64050, so it is
  // made by hand and given away before the first run.
  ASSERT_EQ(chown(tree.Path("outb").c_str(), 64000, 64050), 0);
  tree.File("home/secret/report.txt", "r");
  ASSERT_EQ(chown(tree.Path("home/secret").c_str(), 64101, 64101), 0);
  chmod(tree.Path("home/secret").c_str(), 0700);
  std::string err;
  EXPECT_EQ(Run({tree.Path("home/secret/report.txt"), "2:5020/17"}, &err), 3);
  EXPECT_NE(err.find("cannot pass " + tree.Path("home/secret") + " (0700"), std::string::npos) << err;
  EXPECT_FALSE(tree.Exists("outb/139c0011.flo"));
  EXPECT_EQ(Run({tree.Path("files/a b.txt"), "2:5020/17"}, &err), 0) << err;  // one it can read
  // The outbound's group counts: a directory only that group may pass.
  tree.File("home/shared/notes.txt", "n");
  // 64101 is not the mailer, and 0750 gives others nothing, so only membership in group 64050 can
  // open the way.
  ASSERT_EQ(chown(tree.Path("home/shared").c_str(), 64101, 64050), 0);
  chmod(tree.Path("home/shared").c_str(), 0750);
  EXPECT_EQ(Run({tree.Path("home/shared/notes.txt"), "2:5020/17"}, &err), 0) << err;
}

// The spool is bounded: a reserve stays free on its file system, and each user's copies together
// are limited; a copy past either is refused with the figures, before anything is written. A
// sparse file is copied with its holes, so only its data counts against the reserve.
TEST_F(AttachExe, TheSpoolKeepsItsReserveAndEachUsersLimit) {
  FullOutbound full(tree.Path("spool"), "size=1m");
  if (!full.mounted) GTEST_SKIP() << "needs root and tmpfs mounts (the suite runs as root in CI)";
  const auto ini = [&](const std::string& extra) {
    tree.File("bin/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\nSPOOL " +
                                    tree.Path("spool") + "\n" + extra);
  };
  tree.File("files/600k.bin", std::string(600 << 10, 'b'));
  tree.File("files/100k.bin", std::string(100 << 10, 'c'));
  tree.File("files/other100k.bin", std::string(100 << 10, 'd'));
  tree.File("files/1k.bin", std::string(1024, 'e'));
  tree.File("files/empty.bin", "");
  {
    std::ofstream sparse(tree.Path("files/sparse.bin"), std::ios::binary);
    sparse.seekp(5 << 20);
    sparse << "end";
  }
  tree.File("files/hole-at-end.bin", "start");
  ASSERT_EQ(truncate(tree.Path("files/hole-at-end.bin").c_str(), 3 << 20), 0);
  struct Case {
    std::string what, extra, file;
    int code;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {"past the reserve", "SPOOL_KEEP_FREE 512K\n", "600k.bin", 6,
            "(600 KiB) into the spool " + tree.Path("spool") +
                ": its file system has 1.0 MiB free, and 512 KiB are "
                "kept free for everyone's sends (SPOOL_KEEP_FREE in attach.ini); nothing queued"},
           {"past the reserve as a share", "SPOOL_KEEP_FREE 50%\n", "600k.bin", 6,
            "and 512 KiB are kept free"},
           {"within the reserve", "SPOOL_KEEP_FREE 512K\n", "100k.bin", 0, ""},
           {"past the user's limit", "SPOOL_USER_LIMIT 150K\n", "other100k.bin", 6,
            "(100 KiB) into the spool: your copies there come to 100 KiB, and each user may have 150 KiB "
            "waiting "
            "(SPOOL_USER_LIMIT in attach.ini); nothing queued"},
           {"past the user's limit, in bytes", "SPOOL_USER_LIMIT 1000\n", "1k.bin", 6,
            "(1.0 KiB) into the spool: your copies there come to 100 KiB, and each user may have 1000 bytes "
            "waiting"},
           {"a sparse file, its holes kept", "SPOOL_USER_LIMIT 10M\n", "sparse.bin", 0, ""},
           {"a hole at the end", "SPOOL_USER_LIMIT 10M\n", "hole-at-end.bin", 0, ""},
           {"an empty file", "SPOOL_USER_LIMIT 10M\n", "empty.bin", 0, ""},
       }) {
    SCOPED_TRACE(c.what);
    ini(c.extra);
    const std::string flow = tree.Read("outb/139c0011.flo");
    std::string err;
    EXPECT_EQ(Run({tree.Path("files/" + c.file), "2:5020/17"}, &err), c.code) << err;
    if (c.code != 0) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
      EXPECT_EQ(tree.Read("outb/139c0011.flo"), flow);
      EXPECT_FALSE(tree.Exists(OwnSpool("2.5020.17.0/" + c.file)));
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(tree.Read(OwnSpool("2.5020.17.0/" + c.file)), tree.Read("files/" + c.file));
    }
    EXPECT_FALSE(tree.Exists("outb/139c0011.bsy"));
  }
  struct stat st {};
  ASSERT_EQ(stat(tree.Path(OwnSpool("2.5020.17.0/sparse.bin")).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (5 << 20) + 3);
  EXPECT_LT(st.st_blocks * 512, 64 << 10) << "the holes stay holes";
  ASSERT_EQ(stat(tree.Path(OwnSpool("2.5020.17.0/hole-at-end.bin")).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 << 20);
}

// --where (and --help after its text) names the attach.ini, binkd's configuration, the outbound
// and the spool a send would use, each said to be missing where it is, and what stops a send.
TEST_F(AttachExe, WhereNamesWhatASendWouldUse) {
  struct Case {
    std::string ini;
    std::vector<std::string> lines;  // each in the output
    std::vector<std::string> absent;
  };
  tree.File("binkd.cfg", "domain fidonet " + tree.Path("outb") + " 2\naddress 2:5020/1@fidonet\n");
  for (const Case& c : std::vector<Case>{
           {"OUTBOUND " + tree.Path("outb") + "\nZONE 2\nSPOOL " + tree.Path("spool") + "\n",
            {"  attach.ini " + tree.Path("bin/attach.ini") + "\n",
             "  binkd      not read: OUTBOUND in attach.ini\n",
             "  outbound   " + tree.Path("outb") + " (zone 2) (not there)\n",
             "  spool      " + tree.Path("spool") + " (not there)\n"},
            {}},
           {"BINKD " + tree.Path("binkd.cfg") + "\n",
            {"  binkd      " + tree.Path("binkd.cfg") + "\n",
             "  outbound   " + tree.Path("outb") + " (zone 2)"},
            {"  spool"}},
           {"BINKD " + tree.Path("nowhere.cfg") + "\n",
            {"  binkd      " + tree.Path("nowhere.cfg") + " (not there)\n",
             "  outbound   none: no outbound known"},
            {}},
           {"BUSY_WAIT 1\n", {"  binkd      /etc/binkd/binkd.cfg"}, {}},  // binkd's own by default
           {"ZONE two\n",
            {"  outbound   none: " + tree.Path("bin/attach.ini") + ", line 1: ZONE"},
            {"  binkd", "  spool"}},
       }) {
    SCOPED_TRACE(c.ini);
    tree.File("bin/attach.ini", c.ini);
    const std::string where = tree.Path("where.txt");
    ASSERT_EQ(std::system((Attach() + " --where >" + where).c_str()), 0);
    const std::string out = tree.Read("where.txt");
    for (const std::string& l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
    for (const std::string& l : c.absent) EXPECT_EQ(out.find(l), std::string::npos) << l << "\n" << out;
    ASSERT_EQ(std::system((Attach() + " --help >" + where).c_str()), 0);
    EXPECT_NE(tree.Read("where.txt").find("\nIn effect:\n" + out), std::string::npos)
        << tree.Read("where.txt");
  }
}

}  // namespace
}  // namespace zelkor
