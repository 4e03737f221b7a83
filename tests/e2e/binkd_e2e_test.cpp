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
#include <fstream>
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
      if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr)
        _exit(126);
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
  // Del went through attach.exe, which marks the line sent in place as binkd does.
  EXPECT_EQ(box.Read("a/outb/139c0002.flo"),
            "~" + box.Path("disk/payload.bin").substr(1) + "\n" + box.Path("disk/second.bin") + "\n");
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
    EXPECT_TRUE(term.WaitForText("a blank at the end : имя кончается пробельным символом")) << term.Screen();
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

// Debian's layout with attach.exe set-user-id to binkd's user: the outbound and the spool belong
// to the mailer, binkd runs as the mailer in a mount namespace that hides /home and /root and gives
// it a /tmp and /var/tmp of its own (as binkd.service does), and sysops queue from homes and
// temporary directories binkd cannot see. Three sysops are in no group (one with umask 077, one
// with a 0700 home, one with a directory of his own outside the homes), one is in the mailer's
// group and runs a copy without set-user-id (the older layout, with a group spool), and one user is
// no sysop at all. Numeric ids of their own, so the test needs no accounts.
struct SharedSpool : ::testing::Test {
  Sandbox box;      // the sysops' homes: under the temporary directory, which binkd does not see
  std::string ftn;  // binkd's side: outside the homes and the temporary directories
  int portA = 0, portB = 0;
  const User mailer{61000, 61000, {61000}};
  const User sysop1{61001, 61001, {61001}};
  const User sysop2{61002, 61002, {61002}};
  const User sysop3{61004, 61004, {61004}};
  const User member{61005, 61005, {61005, 61000}};
  const User outsider{61003, 61003, {61003}};

  void SetUp() override {
    if (!fs::exists(kBinkd)) GTEST_SKIP() << "binkd is not installed (tools/deps installs it)";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the mailer and the sysops (CI runs as root)";
    if (!fs::is_directory(ZELKOR_SYSCONFDIR))
      GTEST_SKIP() << ZELKOR_SYSCONFDIR << " is not there to bind over";
    char tmpl[] = "/var/lib/zelkor-e2e-ftn-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ftn = tmpl;
    chmod(ftn.c_str(), 0755);
    chmod(box.Path().c_str(), 0755);
    std::string err;
    if (RunAs(outsider, {"/usr/bin/test", "-x", box.Path()}, err) != 0)
      GTEST_SKIP() << "the temporary directory " << box.Path() << " cannot be entered by other users";
    portA = FreePort();
    portB = FreePort();
    for (const char* n : {"a", "b"})
      for (const char* d : {"outb", "in", "tin", "log"}) fs::create_directories(F(std::string(n) + "/" + d));
    fs::create_directories(F("a/spool"));
    fs::create_directories(F("a/group-spool"));
    fs::create_directories(F("etc/zelkor"));
    WriteNode("a", "2:5020/1", portA, "2:5020/2", portB);
    WriteNode("b", "2:5020/2", portB, "2:5020/1", portA);
    // The system's attach.ini (bound over the system configuration directory for each run), the
    // set-user-id copy, and the older layout's copy with its own attach.ini.
    Write("etc/zelkor/attach.ini", "BINKD " + F("a.cfg") + "\nBUSY_WAIT 20\nSPOOL " + F("a/spool") + "\n");
    fs::create_directories(F("bin"));
    fs::copy_file(ATTACH_BINARY, F("bin/attach.exe"));
    Write("a/passwords.inc", "node 2:5020/2@fidonet 127.0.0.1 secret-password\n");  // as binkd.inc is
    fs::create_directories(F("own3"));
    Write("own3/t3.bin", Content(6));
    fs::create_directories(F("plain"));
    fs::copy_file(ATTACH_BINARY, F("plain/attach.exe"));
    Write("plain/attach.ini", "BINKD " + F("a.cfg") + "\nBUSY_WAIT 20\nSPOOL " + F("a/group-spool") + "\n");
    Own(F("bin/attach.exe"), mailer, 06755);
    Own(F("a/passwords.inc"), mailer, 0600);
    Own(F("own3/t3.bin"), sysop3, 0644);
    Own(F("own3"), sysop3, 0555);  // his own directory, read-only while he queues from it
    Own(F("a"), mailer, 0755);
    Own(F("b"), mailer, 0755);
    Own(F("a/outb"), mailer, 02775);  // the older layout's group writes here too
    Own(F("a/spool"), mailer, 0700);  // as the package makes it
    Own(F("a/group-spool"), mailer, 02770);
    for (const char* d : {"a/in", "a/tin", "a/log", "b/outb", "b/in", "b/tin", "b/log"})
      Own(F(d), mailer, 0755);
    box.File("home1/s1.bin", Content(1));
    box.File("home2/s2.bin", Content(2));
    box.File("home2/secret.bin", "sysop2's secret");
    box.File("home3/s3.bin", Content(3));
    box.File("home4/m.bin", Content(4));
    box.File("home5/o.bin", Content(5));
    OwnBox("home1/s1.bin", sysop1, 0600);
    OwnBox("home1", sysop1, 0755);
    OwnBox("home2/s2.bin", sysop2, 0644);
    OwnBox("home2/secret.bin", sysop2, 0600);
    OwnBox("home2", sysop2, 0700);  // the closed home
    OwnBox("home3/s3.bin", sysop3, 0644);
    OwnBox("home3", sysop3, 0755);
    OwnBox("home4/m.bin", member, 0644);
    OwnBox("home4", member, 0755);
    OwnBox("home5/o.bin", outsider, 0644);
    OwnBox("home5", outsider, 0755);
  }
  void TearDown() override {
    std::error_code ec;
    if (!ftn.empty()) fs::remove_all(ftn, ec);
  }

  std::string F(const std::string& rel) const { return ftn + "/" + rel; }
  void Write(const std::string& rel, const std::string& text) const {
    std::ofstream(F(rel), std::ios::binary) << text;
  }
  std::string ReadF(const std::string& rel) const {
    std::ifstream in(F(rel), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Own(const std::string& path, const User& user, mode_t mode) {
    ASSERT_EQ(lchown(path.c_str(), user.uid, user.gid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
  void OwnBox(const std::string& rel, const User& user, mode_t mode) { Own(box.Path(rel), user, mode); }

  static std::string Content(int i) {
    std::string data;
    for (int k = 0; k < 30000 + i * 1000; ++k) data += static_cast<char>((k * (i + 3) + k / 11) & 0xFF);
    return data;
  }

  void WriteNode(const std::string& n, const std::string& address, int port, const std::string& peer,
                 int peerPort) {
    Write(n + ".cfg",
          "domain fidonet " + F(n + "/outb") + " 2\naddress " + address + "@fidonet\nsysname \"Node " + n +
              "\"\nsysop \"Test\"\nlocation \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n"
              "listen 127.0.0.1\niport " +
              std::to_string(port) + "\ninbound " + F(n + "/in") + "\ntemp-inbound " + F(n + "/tin") +
              "\nnode " + peer + "@fidonet 127.0.0.1:" + std::to_string(peerPort) + " -\nlog " +
              F(n + "/log/binkd.log") + "\nloglevel 4\npid-file " + F(n + "/log/binkd.pid") + "\n");
  }

  // Runs argv as user, umask mask, in a mount namespace where the test's attach.ini is the
  // system's; the exit code, err its standard error.
  int Queue(const User& user, mode_t mask, const std::vector<std::string>& argv, std::string& err) {
    std::vector<std::string> wrapped = {"/usr/bin/unshare",
                                        "-m",
                                        "--propagation",
                                        "private",
                                        "--",
                                        "/bin/sh",
                                        "-c",
                                        "mount --bind \"$0\" \"$1\" && u=$2 g=$3 gs=$4 m=$5 && shift 5 && "
                                        "exec setpriv --reuid=\"$u\" --regid=\"$g\" --groups=\"$gs\" "
                                        "/bin/sh -c 'umask \"$0\"; exec \"$@\"' \"$m\" \"$@\"",
                                        F("etc"),
                                        ZELKOR_SYSCONFDIR,
                                        std::to_string(user.uid),
                                        std::to_string(user.gid),
                                        GroupList(user),
                                        Octal(mask)};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return RunAs({}, wrapped, err);
  }
  static std::string GroupList(const User& user) {
    std::string list;
    for (gid_t g : user.groups) list += (list.empty() ? "" : ",") + std::to_string(g);
    return list;
  }
  static std::string Octal(mode_t mask) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mask));
    return text;
  }
};

TEST_F(SharedSpool, WhatEverySysopQueuesArrivesAndNothingOfTheMailersOrOfOthersDoes) {
  const std::string setuid = F("bin/attach.exe"), plain = F("plain/attach.exe");
  const std::string herCopy = F("a/spool/61002/2.5020.3.0/secret.bin");
  struct Case {
    const User* user;
    mode_t mask;
    std::vector<std::string> argv;
    int code;
    std::string says;  // in the reason on standard error; empty: nothing said
  };
  for (const Case& c : std::vector<Case>{
           {&sysop1, 077, {setuid, box.Path("home1/s1.bin"), "2:5020/2"}, 0, ""},
           {&sysop2, 022, {setuid, box.Path("home2/s2.bin"), "2:5020/2"}, 0, ""},
           {&sysop3, 022, {setuid, box.Path("home3/s3.bin"), "2:5020/2"}, 0, ""},
           {&sysop3, 022, {setuid, F("own3/t3.bin"), "2:5020/2"}, 0, ""},
           {&member, 077, {plain, box.Path("home4/m.bin"), "2:5020/2"}, 0, ""},
           {&outsider, 022, {setuid, box.Path("home5/o.bin"), "2:5020/2"}, 0, ""},
           {&sysop1, 077, {setuid, box.Path("home1/s1.bin"), "2:5020/2"}, 0, "уже в очереди"},
           // Her private file, for another node: a copy only the mailer reads.
           {&sysop2, 077, {setuid, box.Path("home2/secret.bin"), "2:5020/3"}, 0, ""},
           // What is not his to read stays so, whatever name he gives it.
           {&sysop3, 022, {setuid, box.Path("home2/secret.bin"), "2:5020/2"}, 3, "вам его не прочитать"},
           {&outsider, 022, {setuid, herCopy, "2:5020/2"}, 3, "вам его не прочитать"},
           {&outsider, 022, {setuid, F("a/passwords.inc"), "2:5020/2"}, 3, "вам его не прочитать"},
           {&outsider,
            022,
            {setuid, "/proc/1/root" + F("a/passwords.inc"), "2:5020/2"},
            3,
            "вам его не прочитать"},
           {&outsider,
            022,
            {setuid, "--remove", "2:5020/2", "^" + F("a/spool/61001/2.5020.2.0/s1.bin")},
            3,
            "не поставлен вами"},
           {&outsider,
            022,
            {plain, box.Path("home5/o.bin"), "2:5020/3"},
            6,
            "вам нельзя писать в outbound " + F("a/outb") + ", а attach.exe работает с вашими правами"},
       }) {
    std::string err;
    EXPECT_EQ(Queue(*c.user, c.mask, c.argv, err), c.code) << c.argv[1] << ": " << err;
    if (c.says.empty())
      EXPECT_EQ(err, "") << c.argv[1];
    else
      EXPECT_NE(err.find(c.says), std::string::npos) << c.argv[1] << ": " << err;
  }
  // His directory open again, and the name he queued from now a link to the passwords: what he
  // queued was a copy, and stays what he could read then.
  std::string err;
  ASSERT_EQ(RunAs(sysop3,
                  {"/bin/sh", "-c", "chmod 755 \"$0\" && ln -sf \"$1\" \"$0/t3.bin\"", F("own3"),
                   F("a/passwords.inc")},
                  err),
            0)
      << err;
  // Copies that only the mailer reads, each in its caller's folder; the flow file binkd's own.
  EXPECT_EQ(ReadF("a/outb/139c0002.flo"),
            "^" + F("a/spool/61001/2.5020.2.0/s1.bin") + "\n^" + F("a/spool/61002/2.5020.2.0/s2.bin") +
                "\n^" + F("a/spool/61004/2.5020.2.0/s3.bin") + "\n^" + F("a/spool/61004/2.5020.2.0/t3.bin") +
                "\n^" + F("a/group-spool/61005/2.5020.2.0/m.bin") + "\n^" +
                F("a/spool/61003/2.5020.2.0/o.bin") + "\n");
  struct stat st {};
  ASSERT_EQ(stat(F("a/outb/139c0002.flo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0660, 0660u) << "binkd reads and writes it, and the older layout's group too";
  ASSERT_EQ(stat(F("a/spool/61001/2.5020.2.0/s1.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, mailer.uid);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_FALSE(fs::exists(F("a/outb/139c0002.bsy")));
  ASSERT_EQ(Queue(sysop2, 022, {setuid, "--remove", "2:5020/3", "secret.bin"}, err), 0) << err;

  // binkd, as the mailer in binkd.service's namespace, calls the second binkd on loopback.
  Child serverB({kBinkd, "-s", F("b.cfg")}, mailer);
  WaitListening(portB);
  Child client(
      {"/usr/bin/unshare", "-m", "--propagation", "private", "--", "/bin/sh", "-c",
       "for d in /home /root /tmp /var/tmp; do mount -t tmpfs tmpfs $d || exit 1; done && exec setpriv "
       "--reuid=61000 --regid=61000 --clear-groups \"$0\" -p \"$1\"",
       kBinkd, F("a.cfg")});
  client.Wait(30s);
  const std::string log = ReadF("a/log/binkd.log");
  for (const auto& [name, i] : std::vector<std::pair<std::string, int>>{
           {"s1.bin", 1}, {"s2.bin", 2}, {"s3.bin", 3}, {"t3.bin", 6}, {"m.bin", 4}, {"o.bin", 5}}) {
    ASSERT_TRUE(fs::exists(F("b/in/" + name))) << name << "\n" << log;
    EXPECT_EQ(ReadF("b/in/" + name), Content(i)) << name;
  }
  for (const auto& e : fs::directory_iterator(F("b/in")))
    EXPECT_EQ(ReadF("b/in/" + e.path().filename().string()).find("secret"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(F("a/outb/139c0002.flo"))) << ReadF("a/outb/139c0002.flo") << log;
  EXPECT_EQ(log.find("Отказано в доступе"), std::string::npos) << log;
  for (const char* spool : {"a/spool", "a/group-spool"})
    for (const auto& e : fs::recursive_directory_iterator(F(spool)))
      EXPECT_FALSE(e.is_regular_file()) << "the spool holds nothing once sent: " << e.path();
}

}  // namespace
}  // namespace zelkor::e2e
