// Sending for real: zelkor with its attach.exe puts files into node A's outbound, and binkd
// carries them to node B over loopback. Every process here is bounded in time and stopped by
// the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "harness.h"

#ifndef ATTACH_BINARY
#error "ATTACH_BINARY must name attach.exe"
#endif

namespace zelkor::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char kBinkd[] = "/usr/sbin/binkd";

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A child process with its output thrown away; killed when it goes out of scope.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { Stop(); }
  // Waits for the end, at most limit; kills it past that. Returns the exit code or -1.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    Stop();
    return -1;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

struct Binkd : ::testing::Test {
  Sandbox box;
  int portA = 0, portB = 0;

  void SetUp() override {
    if (!fs::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed (tools/deps installs it)";
    fs::copy_file(ATTACH_BINARY, box.Path("home/attach.exe"));
    portA = FreePort();
    portB = FreePort();
    WriteNode("a", "2:5020/1", portA, "2:5020/2", portB);
    WriteNode("b", "2:5020/2", portB, "2:5020/1", portA);
    box.File("home/attach.ini", "BINKD " + box.Path("a.cfg") + "\n");
    box.File("disk/payload.bin", Payload());
  }

  static std::string Payload() {
    std::string data;
    for (int i = 0; i < 70000; ++i) data += static_cast<char>((i * 131 + i / 7) & 0xFF);
    return data;
  }

  void WriteNode(const std::string& n, const std::string& address, int port, const std::string& peer,
                 int peerPort) {
    for (const char* d : {"outb", "in", "tin"}) box.Mkdir(n + "/" + d);
    box.File(n + ".cfg", "domain fidonet " + box.Path(n + "/outb") + " 2\n" + "address " + address +
                             "@fidonet\n"
                             "sysname \"Node " +
                             n +
                             "\"\nsysop \"Test\"\nlocation \"Loopback\"\n"
                             "nodeinfo 115200,TCP,BINKP\n"
                             "iport " +
                             std::to_string(port) + "\n" + "inbound " + box.Path(n + "/in") + "\n" +
                             "temp-inbound " + box.Path(n + "/tin") + "\n" + "node " + peer +
                             "@fidonet 127.0.0.1:" + std::to_string(peerPort) + " -\n" + "log " +
                             box.Path(n + ".log") + "\nloglevel 4\n" + "pid-file " + box.Path(n + ".pid") +
                             "\n");
  }

  // Runs zelkor, marks disk/payload.bin, sends it to node B, with the keys in between.
  void SendWithZelkor(const std::string& flavourKeys) {
    TerminalHarness term;
    box.File("home/zelkor.ini", "OUTDIR " + box.Path("disk") + "/\nFLAG_DIR " + box.Path("a") + "/\n");
    term.Start(box.Zelkor(), {"2:5020/2"}, box.Path());
    ASSERT_TRUE(term.WaitForText("Список файлов"));
    term.Send("\x1b[B");
    ASSERT_TRUE(term.WaitUntil([&] { return term.Row(25).find("payload.bin") != std::string::npos; }));
    term.Send(" ");
    ASSERT_TRUE(term.WaitForText("1 file(s)=70000"));
    if (!flavourKeys.empty()) {
      term.Send(flavourKeys);
      ASSERT_TRUE(term.WaitForText("HLD"));
    }
    term.Send("\x1b[15~");  // F5
    ASSERT_EQ(term.WaitExit(20s), 0) << term.Screen();
    EXPECT_TRUE(box.Exists("a/repack.t-m"));
  }

  static void WaitListening(int port) {
    for (int i = 0; i < 250 && !Listening(port); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(Listening(port));
  }

  bool Arrived() { return box.Exists("b/in/payload.bin") && box.Read("b/in/payload.bin") == Payload(); }
};

TEST_F(Binkd, ANormalSendIsDeliveredByTheClientRun) {
  SendWithZelkor("");
  EXPECT_EQ(box.Read("a/outb/139c0002.flo"), box.Path("disk/payload.bin") + "\n");
  Child serverB({kBinkd, "-s", box.Path("b.cfg")});
  WaitListening(portB);
  // The client run calls every node with mail that is not on hold. binkd -p says 0 even when
  // the call failed: the inbound tells.
  Child client({kBinkd, "-p", box.Path("a.cfg")});
  client.Wait(30s);
  EXPECT_TRUE(Arrived()) << box.Read("a.log");
  EXPECT_TRUE(box.Exists("disk/payload.bin"));  // sent and kept
}

TEST_F(Binkd, AHoldSendWaitsForTheNodeToPoll) {
  SendWithZelkor("\x1bh");  // Alt+H
  EXPECT_EQ(box.Read("a/outb/139c0002.hlo"), box.Path("disk/payload.bin") + "\n");
  {
    Child serverB({kBinkd, "-s", box.Path("b.cfg")});
    WaitListening(portB);
    Child client({kBinkd, "-p", box.Path("a.cfg")});
    client.Wait(30s);
  }
  EXPECT_FALSE(box.Exists("b/in/payload.bin")) << "a hold send went out on our own call";
  Child serverA({kBinkd, "-s", box.Path("a.cfg")});
  WaitListening(portA);
  Child poll({kBinkd, "-p", "-P", "2:5020/1", box.Path("b.cfg")});
  poll.Wait(30s);
  EXPECT_TRUE(Arrived()) << box.Read("b.log");
}

TEST_F(Binkd, FiftyFilesWithFiveRefusedDeliverTheOtherFortyFive) {
  // The refused names sort first, so the first failure is the one with the blank at its end.
  const std::vector<std::string> refused = {"a blank at the end ", "b \"quoted\".bin", "c\"q.bin", "d end ",
                                            "e \"x\" "};
  auto content = [](int i) { return std::string(1000 + i * 37, static_cast<char>('A' + i % 26)) + "#"; };
  for (int i = 0; i < 45; ++i) box.File("disk/n" + std::to_string(100 + i) + ".bin", content(i));
  for (const std::string& name : refused) box.File("disk/" + name, "refused");
  fs::remove(box.Path("disk/payload.bin"));
  {
    TerminalHarness term;
    box.File("home/zelkor.ini", "OUTDIR " + box.Path("disk") + "/\nFLAG_DIR " + box.Path("a") + "/\n");
    term.Start(box.Zelkor(), {"2:5020/2"}, box.Path());
    ASSERT_TRUE(term.WaitForText("Список файлов"));
    term.Send("+");  // marks every file
    ASSERT_TRUE(term.WaitForText("50 file(s)")) << term.Screen();
    term.Send("\x1b[15~");  // F5
    ASSERT_TRUE(term.WaitForText("Не удалось приаттачить 5 из 50 файл[а/ов]", 60s)) << term.Screen();
    EXPECT_TRUE(term.WaitForText("a blank at the end : the name ends in white space")) << term.Screen();
    term.Send("\r");
    ASSERT_EQ(term.WaitExit(10s), 0) << term.Screen();
  }
  EXPECT_TRUE(box.Exists("a/repack.t-m"));
  const std::string log = box.Read("home/zelkor.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  for (const std::string& name : refused)
    EXPECT_NE(log.find("\t2:5020/2\t" + box.Path("disk/" + name) + "\t3\t"), std::string::npos)
        << name << log;
  const std::string flow = box.Read("a/outb/139c0002.flo");
  EXPECT_EQ(std::count(flow.begin(), flow.end(), '\n'), 45) << flow;

  Child serverB({kBinkd, "-s", box.Path("b.cfg")});
  WaitListening(portB);
  Child client({kBinkd, "-p", box.Path("a.cfg")});
  client.Wait(30s);
  for (int i = 0; i < 45; ++i) {
    const std::string name = "n" + std::to_string(100 + i) + ".bin";
    ASSERT_TRUE(box.Exists("b/in/" + name)) << name << "\n" << box.Read("a.log");
    EXPECT_EQ(box.Read("b/in/" + name), content(i)) << name;
  }
}

}  // namespace
}  // namespace zelkor::e2e
