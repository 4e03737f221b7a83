#include <gtest/gtest.h>
#include <sys/wait.h>

#include <thread>

#include "attach/fido_address.h"
#include "attach/outbound.h"
#include "send/shell_quote.h"
#include "test_support.h"

#ifndef ATTACH_BINARY
#error "ATTACH_BINARY must name attach.exe"
#endif

namespace zelkor {
namespace {

using namespace test;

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
       }) {
    FidoAddress a;
    EXPECT_EQ(ParseFidoAddress(c.text, 2, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
    }
  }
}

TEST(FlowFile, AddressesToPaths) {
  TempTree tree;
  const Outbound out{tree.Path("outb"), 2};
  struct Case {
    FidoAddress address;
    Flavour flavour;
    std::string flow, busy;
  };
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
  EXPECT_EQ(FlowFileOf(out, {2, 5020, 17, 0, ""}, Flavour::kNormal).flow, tree.Path("outb/139C0011.FLO"));
}

TEST(FindOutbound, FromAttachIniOrBinkdsConfiguration) {
  TempTree tree;
  Outbound out;
  std::string message;
  EXPECT_FALSE(FindOutbound(tree.Dir(), "", out, message, tree.Path("none.cfg")));
  EXPECT_NE(message.find("no outbound known"), std::string::npos);

  tree.File("inc.cfg",
            "# included\ndomain fidonet /spool/outb 2 # the main one\ndomain fido alias-for fidonet\n"
            "domain othernet /spool/other 9\n");
  tree.File("binkd.cfg", "log /x\ninclude " + tree.Path("inc.cfg") + "\n");
  tree.File("attach.ini", "BINKD " + tree.Path("binkd.cfg") + "\n");
  ASSERT_TRUE(FindOutbound(tree.Dir(), "", out, message));
  EXPECT_EQ(out.dir, "/spool/outb");
  EXPECT_EQ(out.defaultZone, 2);
  ASSERT_TRUE(FindOutbound(tree.Dir(), "fido", out, message));
  EXPECT_EQ(out.dir, "/spool/outb");
  ASSERT_TRUE(FindOutbound(tree.Dir(), "othernet", out, message));
  EXPECT_EQ(out.dir, "/spool/other");
  EXPECT_EQ(out.defaultZone, 9);

  tree.File("attach.ini", "; direct\nOUTBOUND /spool/direct/\nzone 3\n");
  ASSERT_TRUE(FindOutbound(tree.Dir(), "", out, message));
  EXPECT_EQ(out.dir, "/spool/direct");
  EXPECT_EQ(out.defaultZone, 3);
}

// attach.exe itself, copied into a directory of its own with an attach.ini.
struct AttachExe : ::testing::Test {
  TempTree tree;
  void SetUp() override {
    tree.Mkdir("bin");
    fs::copy_file(ATTACH_BINARY, tree.Path("bin/attach.exe"));
    tree.File("bin/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 0\n");
    tree.File("files/a b.txt", "data");
  }
  int Run(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::string cmd = tree.Path("bin/attach.exe");
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    const int status = std::system((cmd + " 2>" + tree.Path("err.txt")).c_str());
    if (err != nullptr) *err = tree.Read("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(AttachExe, RefusalsHaveDistinctCodesAndWriteNothing) {
  const std::string file = tree.Path("files/a b.txt");
  tree.File("files/line\nbreak", "x");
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
       }) {
    std::string err;
    EXPECT_EQ(Run(c.args, &err), c.code) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    EXPECT_FALSE(tree.Exists("outb"));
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
}

TEST_F(AttachExe, ParallelRunsForOneNodeAllLand) {
  tree.File("bin/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 30\n");
  constexpr int kRuns = 24;
  for (int i = 0; i < kRuns; ++i) tree.File("files/f" + std::to_string(i), "x");
  std::vector<std::thread> runs;
  std::vector<int> codes(kRuns, -1);
  for (int i = 0; i < kRuns; ++i)
    runs.emplace_back([&, i] {
      codes[static_cast<size_t>(i)] = Run({tree.Path("files/f" + std::to_string(i)), "2:5020/17"});
    });
  for (std::thread& t : runs) t.join();
  for (int code : codes) EXPECT_EQ(code, 0);
  const std::string flow = tree.Read("outb/139c0011.flo");
  EXPECT_EQ(std::count(flow.begin(), flow.end(), '\n'), kRuns);
  for (int i = 0; i < kRuns; ++i)
    EXPECT_NE(flow.find(tree.Path("files/f" + std::to_string(i)) + "\n"), std::string::npos) << i;
}

}  // namespace
}  // namespace zelkor
