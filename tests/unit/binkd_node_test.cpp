// attach.exe --binkd-node: what binkd will do with mail for each address, a word per address from
// binkd's configuration (node lines, included lists, defnode), never a host or a password.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/coprocess.h"
#include "send/shell_quote.h"
#include "test_support.h"

#ifndef ATTACH_BINARY
#error "ATTACH_BINARY must name attach.exe"
#endif

namespace zelkor {
namespace {

using namespace test;

struct BinkdNode : ::testing::Test {
  TempTree tree;
  void SetUp() override {
    tree.Mkdir("bin");
    std::filesystem::copy_file(ATTACH_BINARY, tree.Path("bin/attach.exe"));
    tree.File("bin/attach.ini", "BINKD " + tree.Path("binkd.cfg") + "\n");
    tree.File("nodes.inc", "node 2:5020/33 host33.example:24555 s3cr3t\nnode -nr 2:5020/34 - s3cr3t\n");
  }
  // Runs attach.exe --binkd-node with operands, input on its standard input; its exit code and
  // what it printed.
  int Run(const std::vector<std::string>& operands, const std::string& input, std::string& out) {
    tree.File("in.txt", input);
    std::string cmd = "timeout -s KILL 30 " + tree.Path("bin/attach.exe") + " --binkd-node";
    for (const std::string& o : operands) cmd += " " + ShellQuote(o);
    const int status = std::system(
        (cmd + " <" + tree.Path("in.txt") + " >" + tree.Path("out.txt") + " 2>/dev/null").c_str());
    out = tree.Read("out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(BinkdNode, AWordForEachAddressAsBinkdsConfigurationHasIt) {
  const std::string own = "address 2:5020/999@fidonet\n";
  const std::vector<std::string> addresses = {"2:5020/17", "5020/1", "2:5020/33", "2:5020/34", "2:5020/44.1"};
  struct Config {
    const char* what;
    std::string text;
    std::string answers;  // one word for each of addresses
  };
  for (const Config& c : std::vector<Config>{
           {"a node line", own + "node 2:5020/17 f17.example:24554 pw17\nnode 5020/1 -\n",
            "node listed none none none"},
           {"an included list", own + "include " + tree.Path("nodes.inc") + "\n",
            "none none node listed none"},
           {"defnode", own + "defnode -nr *\nnode 2:5020/17 f17.example\n",
            "node defnode defnode defnode defnode"},
           {"none", own, "none none none none none"},
       }) {
    tree.File("binkd.cfg", c.text);
    std::string out;
    EXPECT_EQ(Run(addresses, "", out), 0) << c.what;
    std::string expected;
    std::istringstream words(c.answers);
    for (const std::string& a : addresses) {
      std::string word;
      words >> word;
      expected += (a == "5020/1" ? "2:5020/1" : a) + "\t" + word + "\n";
    }
    EXPECT_EQ(out, expected) << c.what;
  }
}

// An address without a zone takes binkd's, as a node line's does.
TEST_F(BinkdNode, AnAddressWithoutAZoneTakesBinkds) {
  tree.File("binkd.cfg", "address 1:261/999\nnode 5020/1 one.example\n");
  std::string out;
  EXPECT_EQ(Run({"5020/1", "2:5020/1"}, "", out), 0);
  EXPECT_EQ(out, "1:5020/1\tnode\n2:5020/1\tnone\n");
}

// Read from standard input a line at a time, each answered as it comes; what is no address is
// answered as such, and nothing of a host or a password is ever written.
TEST_F(BinkdNode, EachLineOfItsInputIsAnsweredAndNoHostOrPasswordLeaves) {
  tree.File("binkd.cfg", "address 2:5020/999\ninclude " + tree.Path("nodes.inc") + "\n");
  std::string out;
  EXPECT_EQ(Run({}, "2:5020/33\r\n2:5020/33@fidonet\nhost33.example\n\n2:5020/34", out), 0);
  EXPECT_EQ(out, "2:5020/33\tnode\n2:5020/33@fidonet\tnode\n-\tbad\n-\tbad\n2:5020/34\tlisted\n");
  EXPECT_EQ(out.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(out.find("host33"), std::string::npos);
  // A line longer than any address: answered as none, the rest of it passed over, the next read.
  EXPECT_EQ(Run({}, std::string(500, '1') + "\n2:5020/33\n", out), 1);
  EXPECT_EQ(out, "-\tbad\n2:5020/33\tnode\n");
  // 128 characters are the most taken as an address, one more is no address.
  const std::string longest = "2:5020/34@" + std::string(118, 'd');
  EXPECT_EQ(Run({}, longest + "\n" + longest + "e\n", out), 1);
  EXPECT_EQ(out, longest + "\tlisted\n-\tbad\n");
  // An attach.ini that is there but cannot be used gives no answer at all.
  tree.File("bin/attach.ini", "NO_SUCH_KEY 1\n");
  EXPECT_EQ(Run({"2:5020/33"}, "", out), 4);
  EXPECT_EQ(out, "");
}

// Whether process pid is gone (or only waits to be reaped).
bool Gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    if (all.empty() || all.substr(all.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The program beside Zelkor: a line out and a line back, a bounded wait, and at the end nothing
// left running, what it started itself included.
TEST(Coprocess, AnswersLineByLineWaitsBoundedAndLeavesNothingRunning) {
  pid_t left = 0;
  {
    Coprocess c;
    ASSERT_FALSE(c.Start({"/bin/sh", "-c", "sleep 60 & echo $!; while read a; do echo \"<$a>\"; done"}));
    const std::optional<std::string> pid = c.ReadLine(5000);
    ASSERT_TRUE(pid);
    left = static_cast<pid_t>(std::stol(*pid));
    EXPECT_TRUE(c.WriteLine("one"));
    EXPECT_EQ(c.ReadLine(5000), std::optional<std::string>("<one>"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ReadLine(50), std::nullopt) << "nothing more was written";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(c.Ended());
  }
  EXPECT_TRUE(Gone(left)) << "what it started ends with it";
  Coprocess ends;
  ASSERT_FALSE(ends.Start({"/bin/sh", "-c", "echo last"}));
  EXPECT_EQ(ends.ReadLine(5000), std::optional<std::string>("last"));
  EXPECT_EQ(ends.ReadLine(5000), std::nullopt);
  EXPECT_TRUE(ends.Ended());
  EXPECT_FALSE(ends.WriteLine("after its end")) << "a failure, never SIGPIPE";
  Coprocess none;
  EXPECT_TRUE(none.Start({"/no/such/program"}));
}

}  // namespace
}  // namespace zelkor
