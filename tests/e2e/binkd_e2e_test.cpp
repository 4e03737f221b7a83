// Sending for real: zelkor with its attach.exe puts files into node A's outbound, and binkd
// carries them to node B over loopback. Every process here is bounded in time and stopped by
// the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

void WaitListening(int port) {
  for (int i = 0; i < 250 && !Listening(port); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(Listening(port));
}

// A user to run as: uid, its group, its other groups. uid 0: stay who we are.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// In a child: becomes user with umask 022, as a login would leave it. False when it cannot.
bool BecomeUser(const User& user) {
  umask(022);
  if (user.uid == 0) return true;
  return setgroups(user.groups.size(), user.groups.data()) == 0 &&
         setresgid(user.gid, user.gid, user.gid) == 0 && setresuid(user.uid, user.uid, user.uid) == 0;
}

// A child process with its output thrown away, run as user; killed when it goes out of scope.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, const User& user = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      if (!BecomeUser(user)) _exit(126);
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

TEST_F(Binkd, AltOShowsTheRealQueueAndAfterDelBinkdSendsOnlyWhatIsLeft) {
  box.File("disk/second.bin", "the second file, left in the queue");
  {
    TerminalHarness term;
    box.File("home/zelkor.ini", "OUTDIR " + box.Path("disk") + "/\nFLAG_DIR " + box.Path("a") + "/\n");
    term.Start(box.Zelkor(), {"2:5020/2"}, box.Path());
    ASSERT_TRUE(term.WaitForText("Список файлов"));
    term.Send("+");  // marks both files
    ASSERT_TRUE(term.WaitForText("2 file(s)")) << term.Screen();
    term.Send("\x1b[15~");  // F5: attach.exe queues them
    ASSERT_EQ(term.WaitExit(20s), 0) << term.Screen();
  }
  ASSERT_EQ(box.Read("a/outb/139c0002.flo"),
            box.Path("disk/payload.bin") + "\n" + box.Path("disk/second.bin") + "\n");
  {
    TerminalHarness term;
    term.Start(box.Zelkor(), {"2:5020/2"}, box.Path());
    ASSERT_TRUE(term.WaitForText("Список файлов"));
    term.Send("\x1bo");  // Alt+O
    ASSERT_TRUE(term.WaitForText("Очередь: 2:5020/2")) << term.Screen();
    EXPECT_TRUE(term.WaitForText("normal    70000      " + box.Path("disk/payload.bin"))) << term.Screen();
    EXPECT_TRUE(term.WaitForText("Файлов: 2, байт: 70034")) << term.Screen();
    term.Send("\x1b[3~");  // Del on the first line: payload.bin
    ASSERT_TRUE(term.WaitForText("Файлов: 1, байт: 34")) << term.Screen();
    term.Send("\x1b");
    ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().find("Очередь") == std::string::npos; }))
        << term.Screen();
    term.Send("\x1b");
    ASSERT_EQ(term.WaitExit(10s), 0) << term.Screen();
  }
  EXPECT_EQ(box.Read("a/outb/139c0002.flo"), box.Path("disk/second.bin") + "\n");
  EXPECT_FALSE(box.Exists("a/outb/139c0002.bsy"));
  Child serverB({kBinkd, "-s", box.Path("b.cfg")});
  WaitListening(portB);
  Child client({kBinkd, "-p", box.Path("a.cfg")});
  client.Wait(30s);
  EXPECT_TRUE(box.Exists("b/in/second.bin")) << box.Read("a.log");
  EXPECT_FALSE(box.Exists("b/in/payload.bin")) << "taken out of the queue, and still sent";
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
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 50) << "a record for every attach: " << log;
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

// Runs argv as user and waits (bounded); its standard error goes to err. The exit code, or -1.
int RunAs(const User& user, const std::vector<std::string>& argv, std::string& err) {
  char errName[] = "/tmp/zelkor-e2e-err-XXXXXX";
  const int errFd = mkstemp(errName);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errFd, 2);
    if (!BecomeUser(user)) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    alarm(60);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  err.clear();
  char buf[4096];
  ssize_t n;
  lseek(errFd, 0, SEEK_SET);
  while ((n = read(errFd, buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  close(errFd);
  unlink(errName);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Debian's layout: binkd runs as the mailer's user and group, its outbound 2775 belongs to them,
// two sysops are in the group and one user is not. Numeric ids of their own, so the test needs
// no accounts; the sysops' files come from their homes, one of them closed (0700).
struct SharedSpool : ::testing::Test {
  Sandbox box;
  int portA = 0, portB = 0;
  const User mailer{61000, 61000, {61000}};
  const User sysop1{61001, 61001, {61001, 61000}};
  const User sysop2{61002, 61002, {61002, 61000}};
  const User outsider{61003, 61003, {61003}};

  void SetUp() override {
    if (!fs::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed (tools/deps installs it)";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the mailer and the sysops (CI runs as root)";
    chmod(box.Path().c_str(), 0755);
    std::string err;
    if (RunAs(outsider, {"/usr/bin/test", "-x", box.Path()}, err) != 0)
      GTEST_SKIP() << "the temporary directory " << box.Path() << " cannot be entered by other users";
    portA = FreePort();
    portB = FreePort();
    for (const char* n : {"a", "b"})
      for (const char* d : {"outb", "in", "tin", "log"}) box.Mkdir(std::string(n) + "/" + d);
    box.Mkdir("a/spool");
    WriteNode("a", "2:5020/1", portA, "2:5020/2", portB);
    WriteNode("b", "2:5020/2", portB, "2:5020/1", portA);
    // attach.exe twice: reading binkd's configuration alone, and with a spool.
    for (const std::string dir : {"plain", "spooled", "badini"}) {
      box.Mkdir(dir);
      fs::copy_file(ATTACH_BINARY, box.Path(dir + "/attach.exe"));
    }
    box.File("plain/attach.ini", "BINKD " + box.Path("a.cfg") + "\nBUSY_WAIT 20\n");
    box.File("spooled/attach.ini",
             "BINKD " + box.Path("a.cfg") + "\nBUSY_WAIT 20\nSPOOL " + box.Path("a/spool") + "\n");
    box.File("badini/attach.ini", "BINKD " + box.Path("a.cfg") + "\nZONE two\n");
    Own("a", mailer, 0755);
    Own("b", mailer, 0755);
    for (const char* d : {"a/outb", "a/spool", "a/in", "a/tin", "a/log", "b/outb", "b/in", "b/tin", "b/log"})
      Own(d, mailer, 02775);
    // The sysops' files: sysop1's home is open, sysop2's closed; the mailer's own secret.
    box.File("home1/s1.bin", Content(1));
    box.File("home1/dup/s2open.bin", "another file of a queued name");
    box.File("home2/s2open.bin", Content(2));
    box.File("home2/s2closed.bin", Content(3));
    box.File("home3/o.bin", Content(4));
    box.File("a/secret.key", "only the mailer reads this");
    Own("home1/s1.bin", sysop1, 0644);
    Own("home1/dup/s2open.bin", sysop1, 0644);
    Own("home1/dup", sysop1, 0755);
    Own("home1", sysop1, 0755);
    Own("home2/s2open.bin", sysop2, 0644);
    Own("home2/s2closed.bin", sysop2, 0600);
    Own("home2", sysop2, 0711);  // a name known may be reached, the closed file's mode stops it
    Own("home3/o.bin", outsider, 0644);
    Own("home3", outsider, 0755);
    Own("a/secret.key", mailer, 0600);
    fs::create_symlink(box.Path("a/secret.key"), box.Path("home1/key.txt"));
    Own("home1/key.txt", sysop1, 0777);
    box.File("home2/closed/deep.bin", Content(5));
    Own("home2/closed/deep.bin", sysop2, 0644);
    Own("home2/closed", sysop2, 0700);  // the closed home: only a copy reaches the mailer
  }

  void Own(const std::string& rel, const User& user, mode_t mode) {
    ASSERT_EQ(lchown(box.Path(rel).c_str(), user.uid, user.gid), 0) << rel;
    if (!fs::is_symlink(box.Path(rel))) {
      ASSERT_EQ(chmod(box.Path(rel).c_str(), mode), 0) << rel;
    }
  }

  static std::string Content(int i) {
    std::string data;
    for (int k = 0; k < 30000 + i * 1000; ++k) data += static_cast<char>((k * (i + 3) + k / 11) & 0xFF);
    return data;
  }

  void WriteNode(const std::string& n, const std::string& address, int port, const std::string& peer,
                 int peerPort) {
    box.File(n + ".cfg", "domain fidonet " + box.Path(n + "/outb") + " 2\naddress " + address +
                             "@fidonet\nsysname \"Node " + n +
                             "\"\nsysop \"Test\"\nlocation \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n"
                             "listen 127.0.0.1\niport " +
                             std::to_string(port) + "\ninbound " + box.Path(n + "/in") + "\ntemp-inbound " +
                             box.Path(n + "/tin") + "\nnode " + peer + "@fidonet 127.0.0.1:" +
                             std::to_string(peerPort) + " -\nlog " + box.Path(n + "/log/binkd.log") +
                             "\nloglevel 4\npid-file " + box.Path(n + "/log/binkd.pid") + "\n");
  }

  // Runs attach.exe of dir as user for path to node 2:5020/2; the exit code, err its reason.
  int Attach(const User& user, const std::string& dir, const std::string& path, std::string& err) {
    return RunAs(user, {box.Path(dir + "/attach.exe"), path, "2:5020/2", "T-mail_robot", "SysOp"}, err);
  }
};

TEST_F(SharedSpool, WhatBothSysopsQueueArrivesAndEachRefusalSaysWhy) {
  struct Case {
    const User* user;
    std::string dir, path;
    int code;
    std::string says;  // in the reason on standard error; empty: nothing said
  };
  const std::string closed = box.Path("home2/closed/deep.bin");
  for (const Case& c : std::vector<Case>{
           {&sysop1, "plain", box.Path("home1/s1.bin"), 0, ""},
           {&sysop2, "plain", box.Path("home2/s2open.bin"), 0, ""},  // into sysop1's flow file
           {&sysop2, "plain", box.Path("home2/s2closed.bin"), 3,
            "the mailer cannot read " + box.Path("home2/s2closed.bin") + " (0600 uid 61002:gid 61002)"},
           {&sysop2, "plain", closed, 3,
            "the mailer cannot pass " + box.Path("home2/closed") + " (0700 uid 61002:gid 61002)"},
           {&sysop2, "spooled", closed, 0, ""},
           {&sysop1, "plain", box.Path("home1/s1.bin"), 0, "already queued"},
           {&sysop1, "plain", box.Path("home1/dup/s2open.bin"), 3, "another file named s2open.bin"},
           {&sysop1, "plain", box.Path("home1/key.txt"), 3, "you cannot read it: Permission denied"},
           {&outsider, "plain", box.Path("home3/o.bin"), 6, "Permission denied"},
           {&sysop1, "badini", box.Path("home1/s1.bin"), 4, box.Path("badini/attach.ini") + ", line 2: ZONE"},
       }) {
    std::string err;
    EXPECT_EQ(Attach(*c.user, c.dir, c.path, err), c.code) << c.path << ": " << err;
    if (c.says.empty())
      EXPECT_EQ(err, "") << c.path;
    else
      EXPECT_NE(err.find(c.says), std::string::npos) << c.path << ": " << err;
  }
  // Both sysops' lines in one flow file that the group may write; the closed home's as a copy.
  const std::string copy = box.Path("a/spool/2.5020.2.0/deep.bin");
  EXPECT_EQ(box.Read("a/outb/139c0002.flo"),
            box.Path("home1/s1.bin") + "\n" + box.Path("home2/s2open.bin") + "\n^" + copy + "\n");
  struct stat st {};
  ASSERT_EQ(stat(box.Path("a/outb/139c0002.flo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_gid, mailer.gid);
  EXPECT_FALSE(box.Exists("a/outb/139c0002.bsy"));

  // binkd, as the mailer, calls the second binkd on loopback.
  Child serverB({kBinkd, "-s", box.Path("b.cfg")}, mailer);
  WaitListening(portB);
  Child client({kBinkd, "-p", box.Path("a.cfg")}, mailer);
  client.Wait(30s);
  const std::string log = box.Read("a/log/binkd.log");
  for (const auto& [name, i] :
       std::vector<std::pair<std::string, int>>{{"s1.bin", 1}, {"s2open.bin", 2}, {"deep.bin", 5}}) {
    ASSERT_TRUE(box.Exists("b/in/" + name)) << name << "\n" << log;
    EXPECT_EQ(box.Read("b/in/" + name), Content(i)) << name;
  }
  EXPECT_FALSE(box.Exists("b/in/s2closed.bin"));
  EXPECT_FALSE(box.Exists("b/in/o.bin"));
  EXPECT_FALSE(box.Exists("b/in/key.txt"));
  EXPECT_FALSE(fs::exists(copy)) << "binkd deletes the sent copy";
  EXPECT_FALSE(box.Exists("a/outb/139c0002.flo")) << box.Read("a/outb/139c0002.flo") << log;
  EXPECT_TRUE(box.Exists("home1/s1.bin") && box.Exists("home2/s2open.bin") && fs::exists(closed));
  EXPECT_EQ(log.find("Permission denied"), std::string::npos) << log;
}

}  // namespace
}  // namespace zelkor::e2e
