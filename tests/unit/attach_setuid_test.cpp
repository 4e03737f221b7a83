// attach.exe installed set-user-id and set-group-id to the mailer's user, run by sysops in no
// group: every file of theirs is queued as a whole copy that only the mailer reads, made by a
// process they can no longer signal; every attack ends in a refusal or a harmless copy, with
// nothing of the mailer's or of another user's ever queued. Needs root (to make the set-user-id
// copy and to act as the users); CI runs as root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "outbound/busy_flag.h"
#include "test_support.h"

#ifndef ATTACH_BINARY
#error "ATTACH_BINARY must name attach.exe"
#endif
#ifndef ZELKOR_SYSCONFDIR
#error "ZELKOR_SYSCONFDIR must name the system configuration directory attach.exe reads"
#endif

namespace zelkor {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Ids of their own, so no account is needed: the kernel, the spool and attach.exe go by numbers.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
const User kMailer{61100, 61100, {61100}};
const User kSysopA{61101, 61101, {61101, 61110}};  // also in a group of his own choosing, 61110
const User kSysopB{61102, 61102, {61102}};
const User kMember{61103, 61103, {61103, 61100}};  // in the mailer's group: the older layout
const User kMember2{61104, 61104, {61104, 61100}};
const User kRoot{0, 0, {0}};

// How a run is started: what the caller may set before attach.exe starts.
struct Start {
  mode_t umask = 022;
  rlim_t fileSize = RLIM_INFINITY;  // RLIMIT_FSIZE, soft and hard
  rlim_t openFiles = 0;             // RLIMIT_NOFILE, soft and hard; 0: as it is
  rlim_t stack = 0;                 // RLIMIT_STACK in bytes, soft and hard; 0: as it is
  rlim_t cpu = 0;                   // RLIMIT_CPU in seconds; 0: as it is
  rlim_t addressSpace = 0;          // RLIMIT_AS in bytes; 0: as it is
  std::vector<std::string> env;
  std::string cwd = "/";
  std::string input;  // standard input: this file (opened as the caller), else the test's
  std::string fd7;    // a file the caller leaves open as descriptor 7 (or fdAt)
  int fdAt = 7;
  std::vector<int> ignored, blocked;               // signals the caller ignores, and blocks
  std::vector<std::pair<int, rlim_t>> softLimits;  // soft limits below the hard ones
  bool closedStdio = false;      // no standard input or error, nor any other descriptor past 2 but fd7's
  bool noDevNull = false;        // /dev/null cannot be opened (a file of mode 0)
  std::vector<Refused> refused;  // calls the kernel answers without making them
  std::string program;           // another attach.exe than the set-user-id one
};

struct Setuid : ::testing::Test {
  // Outside the directories binkd's service cannot see, so the mailer's and root's own files may
  // be queued in place.
  TempTree tree{geteuid() == 0 ? kSeenByTheService : fs::temp_directory_path()};
  std::string etc;  // bound over the system configuration directory for attach.exe's runs

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-id copy and act as other users";
    if (!std::filesystem::is_directory(ZELKOR_SYSCONFDIR))
      GTEST_SKIP() << ZELKOR_SYSCONFDIR << " is not there to bind the test's attach.ini over";
    chmod(tree.Path().c_str(), 0755);
    tree.Mkdir("etc/zelkor");
    etc = tree.Path("etc");
    tree.Mkdir("bin");
    std::filesystem::copy_file(ATTACH_BINARY, tree.Path("bin/attach.exe"));
    Own("bin/attach.exe", kMailer, 06755);  // as the package installs it
    Ini();
    tree.Mkdir("outb");
    tree.Mkdir("spool");
    Own("outb", kMailer, 0755);  // as binkd's package leaves it
    Own("spool", kMailer, 0700);
    tree.File("home/a/a.bin", "sysop A's file");
    Own("home/a/a.bin", kSysopA, 0600);
    Own("home/a", kSysopA, 0700);
    tree.File("home/b/b.bin", "sysop B's file");
    tree.File("home/b/secret", "B's secret");
    Own("home/b/b.bin", kSysopB, 0644);
    Own("home/b/secret", kSysopB, 0600);
    Own("home/b", kSysopB, 0755);
    chmod(tree.Path("home").c_str(), 0755);
    tree.File("mailer-only", "the mailer's secret");
    Own("mailer-only", kMailer, 0600);
  }

  // The system's attach.ini, with extra lines.
  void Ini(const std::string& extra = "") {
    tree.File("etc/zelkor/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 1\nSPOOL " +
                                           tree.Path("spool") + "\n" + extra);
  }

  void Own(const std::string& rel, const User& u, mode_t mode) {
    ASSERT_EQ(lchown(tree.Path(rel).c_str(), u.uid, u.gid), 0) << rel;
    if (!std::filesystem::is_symlink(tree.Path(rel))) {
      ASSERT_EQ(chmod(tree.Path(rel).c_str(), mode), 0) << rel;
    }
  }

  // Shows the build's catalogues where attach.exe with the mailer's identity reads its own (the
  // directory the build installs them to), in the child's mount namespace: over it, or where it
  // is not there, in a small tmpfs over the nearest directory above it that is (never / or /usr).
  static bool BindCatalogues() {
    namespace fs = std::filesystem;
    const std::string dir = ZELKOR_LOCALEDIR;
    if (!fs::is_directory(dir)) {
      std::string at = fs::path(dir).parent_path();
      while (!at.empty() && !fs::is_directory(at)) at = fs::path(at).parent_path();
      if (at.empty() || at == "/" || at == "/usr") return true;  // English is then not there
      std::error_code ec;
      if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m,mode=755") != 0 || !fs::create_directories(dir, ec))
        return false;
    }
    return mount(CATALOGUE_DIR, dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }

  // Starts attach.exe as user in a mount namespace of its own that shows the test's attach.ini as
  // the system's; the child's pid. Its standard error goes to err.txt, its output to out.txt.
  pid_t Spawn(const User& u, const std::vector<std::string>& args, const Start& start = {}) {
    const std::string errPath = tree.Path("err.txt");
    const std::string binary = start.program.empty() ? tree.Path("bin/attach.exe") : start.program;
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int out = open(tree.Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(err, 2);
    dup2(out, 1);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(etc.c_str(), ZELKOR_SYSCONFDIR, nullptr, MS_BIND, nullptr) != 0 || !BindCatalogues())
      _exit(120);
    if (start.noDevNull && mount(tree.Path("closed").c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0)
      _exit(124);
    const auto limit = [](int resource, rlim_t value) {
      const rlimit r{value, value};
      if (value != 0) setrlimit(resource, &r);
    };
    limit(RLIMIT_FSIZE, start.fileSize);
    limit(RLIMIT_NOFILE, start.openFiles);
    limit(RLIMIT_STACK, start.stack);
    limit(RLIMIT_CPU, start.cpu);
    limit(RLIMIT_AS, start.addressSpace);
    for (const auto& [resource, soft] : start.softLimits) {
      rlimit r{};
      getrlimit(resource, &r);
      r.rlim_cur = soft;
      setrlimit(resource, &r);
    }
    umask(start.umask);
    if (!RefuseCalls(start.refused)) _exit(125);
    // setregid and setreuid (real and effective, and so the saved ids too): other calls than
    // attach.exe's own, which a filter may refuse.
    if (chdir(start.cwd.c_str()) != 0 || setgroups(u.groups.size(), u.groups.data()) != 0 ||
        setregid(u.gid, u.gid) != 0 || setreuid(u.uid, u.uid) != 0)
      _exit(121);
    if (!start.input.empty()) {
      const int in = open(start.input.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) != 0) _exit(122);
    }
    if (!start.fd7.empty()) {
      const int fd = open(start.fd7.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, start.fdAt) != start.fdAt) _exit(123);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : start.blocked) sigaddset(&blocked, sig);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    for (int sig : start.ignored) signal(sig, SIG_IGN);
    if (start.closedStdio) {
      close(0);
      close(2);
      // Past 2, only the descriptor the caller leaves open on purpose.
      const unsigned kept = start.fd7.empty() ? 2 : static_cast<unsigned>(start.fdAt);
      if (kept > 3) close_range(3, kept - 1, 0);
      close_range(kept + 1, ~0U, 0);
    }
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The reasons read in these tests are the English ones: the caller's locale asks for them.
    static const std::string kEnglish = "LANG=en_US.UTF-8";
    std::vector<char*> envp;
    if (std::none_of(start.env.begin(), start.env.end(),
                     [](const std::string& e) { return e.rfind("LANG=", 0) == 0; }))
      envp.push_back(const_cast<char*>(kEnglish.c_str()));
    for (const std::string& e : start.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    alarm(30);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  // Runs attach.exe as user to its end; the exit code (-1: ended by a signal), err its reason.
  int Run(const User& u, const std::vector<std::string>& args, std::string* err = nullptr,
          const Start& start = {}) {
    const pid_t pid = Spawn(u, args, start);
    int status = 0;
    waitpid(pid, &status, 0);
    if (err != nullptr) *err = tree.Read("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs a shell command as user (an attacker's own step).
  int Shell(const User& u, const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgroups(u.groups.size(), u.groups.data()) != 0 || setresgid(u.gid, u.gid, u.gid) != 0 ||
          setresuid(u.uid, u.uid, u.uid) != 0)
        _exit(121);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Sends sig to pid as user would: 0, or the errno the kernel answered.
  int SignalAs(const User& u, pid_t pid, int sig) {
    const pid_t child = fork();
    if (child == 0) {
      if (setresgid(u.gid, u.gid, u.gid) != 0 || setresuid(u.uid, u.uid, u.uid) != 0) _exit(121);
      _exit(kill(pid, sig) == 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Every entry under rel with its owner and mode, to see that nothing changed.
  std::string Snapshot(const std::string& rel) {
    std::string all;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(tree.Path(rel), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st {};
      lstat(it->path().c_str(), &st);
      all += it->path().string() + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
             (S_ISREG(st.st_mode) ? tree.Read(std::filesystem::relative(it->path(), tree.Path()).string())
                                  : "") +
             "\n";
    }
    return all;
  }

  std::string Copy(const User& u, const std::string& name, const std::string& node = "2.5020.17.0") {
    return tree.Path("spool/" + std::to_string(u.uid) + "/" + node + "/" + name);
  }

  // The lines binkd would send from a flow file, and what it would read for each: a line's file
  // as the mailer's service sees it.
  std::string LastLine(const std::string& flow) {
    const std::string text = tree.Read(flow);
    if (text.empty()) return {};
    return text.substr(text.rfind('\n', text.size() - 2) + 1,
                       text.size() - text.rfind('\n', text.size() - 2) - 2);
  }
};

// With the mailer's identity attach.exe takes its caller's language only as Russian or English
// and his charset only as one it knows, and reads only the catalogue the build installs: a
// catalogue the caller planted, named by whatever variable, is never read.
TEST_F(Setuid, TheCallersLanguageIsTakenOnlyAsRussianOrEnglish) {
  // A catalogue of the caller's own, with a translation that would say so.
  tree.File("evil/en.po",
            "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgid \"%s - не существующий обычный файл\"\nmsgstr \"PLANTED %s\"\n");
  // Beside the program too, where a copy of it hard-linked into the caller's own directory would
  // find one of his.
  for (const char* dir : {"evil/en/LC_MESSAGES", "evil/en_US.UTF-8/LC_MESSAGES", "evil/C.UTF-8/LC_MESSAGES",
                          "bin/locale/en/LC_MESSAGES"}) {
    tree.Mkdir(dir);
    ASSERT_EQ(
        std::system((std::string(MSGFMT) + " -o " + tree.Path(dir) + "/zelkor.mo " + tree.Path("evil/en.po"))
                        .c_str()),
        0);
  }
  const std::string evil = tree.Path("evil");
  struct Case {
    std::vector<std::string> env;
    std::string says;
  };
  const Case cases[] = {
      {{"LANG=en_US.UTF-8"}, "/x is not an existing regular file"},
      {{"LANG=ru_RU.UTF-8"}, "/x - не существующий обычный файл"},
      {{"LANG=ru_RU.UTF-8", "LANGUAGE=en"}, "/x is not an existing regular file"},
      {{"LANG=C.UTF-8", "LANGUAGE=en"}, "/x - не существующий обычный файл"},
      {{"LANG=en_US.UTF-8", "TEXTDOMAINDIR=" + evil, "NLSPATH=" + evil + "/%L/LC_MESSAGES/%N.mo",
        "LOCPATH=" + evil},
       "/x is not an existing regular file"},
      {{"LANG=ru_RU.UTF-8", "LANGUAGE=" + evil + "/en:en"}, "/x is not an existing regular file"},
      {{"LC_ALL=" + evil + "/en", "LANGUAGE=en"}, "/x is not an existing regular file"},
      // The charset only as one of those known: else ASCII, where Russian is spelt in Latin letters.
      {{"LC_ALL=ru_RU.UTF-16"}, "/x - ne sushhestvuyushhij oby`chny`j fajl"},
      {{"LC_ALL=ru_RU.KOI8-R"}, "/x - \xCE\xC5 \xD3\xD5\xDD\xC5\xD3\xD4\xD7\xD5\xC0\xDD\xC9\xCA"},
  };
  // Set-user-id and set-group-id, or either alone: the effective ids are not the caller's.
  for (const mode_t mode : {06755, 04755, 02755}) {
    Own("bin/attach.exe", kMailer, mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(mode) + " " + c.env.back());
      std::string err;
      EXPECT_EQ(Run(kSysopA, {"/x", "2:5020/17"}, &err, {.env = c.env}), 3);
      EXPECT_NE(err.find("attach.exe: " + c.says), std::string::npos) << err;
      EXPECT_EQ(err.find("PLANTED"), std::string::npos) << err;
    }
  }
  // Not even opened: a catalogue beside the program that is a FIFO would stop it for good.
  std::filesystem::remove(tree.Path("bin/locale/en/LC_MESSAGES/zelkor.mo"));
  ASSERT_EQ(mkfifo(tree.Path("bin/locale/en/LC_MESSAGES/zelkor.mo").c_str(), 0644), 0);
  std::string err;
  EXPECT_EQ(Run(kSysopA, {"/x", "2:5020/17"}, &err), 3) << err;
  EXPECT_NE(err.find("/x is not an existing regular file"), std::string::npos) << err;
}

TEST_F(Setuid, EveryFileOfASysopIsAWholeCopyThatTheMailerMadeAndOwns) {
  std::string err;
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"}, &err, {.umask = 077}), 0) << err;
  ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_EQ(tree.Read("outb/139c0011.flo"),
            "^" + Copy(kSysopA, "a.bin") + "\n^" + Copy(kSysopB, "b.bin") + "\n");
  struct Made {
    std::string rel;
    mode_t mode;
  };
  // All of it the mailer's user and group, whoever queued first and with whatever umask: the
  // first sysop of a node reads its queue as every other does.
  for (const Made& m : std::vector<Made>{{"outb/139c0011.flo", 0644},
                                         {"spool/61101", 0700},
                                         {"spool/61101/2.5020.17.0", 0700},
                                         {"spool/61101/2.5020.17.0/a.bin", 0600}}) {
    struct stat st {};
    ASSERT_EQ(stat(tree.Path(m.rel).c_str(), &st), 0) << m.rel;
    EXPECT_EQ(st.st_mode & 07777, m.mode) << m.rel;
    EXPECT_EQ(st.st_uid, kMailer.uid) << m.rel;
    EXPECT_EQ(st.st_gid, kMailer.gid) << m.rel;
  }
  EXPECT_EQ(tree.Read("spool/61101/2.5020.17.0/a.bin"), "sysop A's file");
  EXPECT_FALSE(tree.Exists("outb/139c0011.bsy"));
  // Queued again: said so before anything is copied (a copy would pass the file size limit).
  tree.File("home/a/big.bin", std::string(70000, 'b'));
  Own("home/a/big.bin", kSysopA, 0600);
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/18"}, &err), 0) << err;
  EXPECT_EQ(Run(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/18"}, &err, {.fileSize = 4000}), 0) << err;
  EXPECT_NE(err.find("already queued"), std::string::npos) << err;
  // A copy's path names that copy alone, not one of its name for another node.
  EXPECT_EQ(Run(kSysopA, {"--remove", "2:5020/17", Copy(kSysopA, "a.bin", "2.5020.18.0")}, &err), 3) << err;
  EXPECT_TRUE(tree.Exists("spool/61101/2.5020.17.0/a.bin"));

  // --remove takes only the caller's own lines: another's copy and a line of the mailer's
  // (planted where the older layout's group may write) are neither his to take out nor to see.
  tree.File("outb/139c0011.hlo", "/etc/shadow\n");
  Own("outb/139c0011.hlo", kMailer, 0664);
  for (const std::string& line : {"^" + Copy(kSysopB, "b.bin"), std::string("/etc/shadow")}) {
    ASSERT_EQ(Run(kSysopA, {"--remove", "2:5020/17", line}, &err), 3) << line;
    EXPECT_NE(err.find("is not queued by you for 2:5020/17"), std::string::npos) << err;
  }
  EXPECT_EQ(tree.Read("outb/139c0011.hlo"), "/etc/shadow\n");
  EXPECT_TRUE(tree.Exists("spool/61102/2.5020.17.0/b.bin"));
  // His own, by the name he queued it under, from where he queued it: the copy and its folder go.
  ASSERT_EQ(Run(kSysopB, {"--remove", "2:5020/17", "./b.bin"}, &err, {.cwd = tree.Path("home/b")}), 0) << err;
  EXPECT_FALSE(tree.Exists("spool/61102/2.5020.17.0")) << "the copy goes with its line, and its empty folder";
  EXPECT_EQ(tree.Read("outb/139c0011.flo"),
            "^" + Copy(kSysopA, "a.bin") + "\n~" + Copy(kSysopB, "b.bin") + "\n");
  struct stat st {};
  ASSERT_EQ(stat(tree.Path("outb/139c0011.flo").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kMailer.uid) << "the flow file keeps its owner";
  ASSERT_EQ(Run(kMailer, {"--remove", "2:5020/17", "/etc/shadow"}, &err), 0)
      << "the mailer takes out any: " << err;
  ASSERT_EQ(Run(kMailer, {"--remove", "2:5020/18", "^" + Copy(kSysopA, "big.bin", "2.5020.18.0")}, &err), 0)
      << "a sysop's line too: " << err;
  EXPECT_FALSE(tree.Exists("spool/61101/2.5020.18.0/big.bin"));
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/18"}, &err), 0) << err;
  EXPECT_FALSE(tree.Exists("outb/139c0011.hlo"));
  // binkd sent a copy: its empty folder goes at the next send of its user; a copy no line names
  // (its process died before it wrote the line) goes at his next send to that node.
  std::filesystem::remove(Copy(kSysopA, "big.bin", "2.5020.18.0"));
  tree.File("outb/139c0012.flo", "~" + Copy(kSysopA, "big.bin", "2.5020.18.0") + "\n");
  tree.File("spool/61101/2.5020.17.0/orphan.bin", "left over");
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/19"}, &err), 0) << err;
  EXPECT_FALSE(tree.Exists("spool/61101/2.5020.18.0"));
  EXPECT_TRUE(tree.Exists("spool/61101/2.5020.17.0/orphan.bin"))
      << "another node's folder, left for its send";
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_FALSE(tree.Exists("spool/61101/2.5020.17.0/orphan.bin"));
  EXPECT_TRUE(tree.Exists("spool/61101/2.5020.17.0/a.bin")) << "a copy its line names stays";
}

// The lines of /proc/PID/FILE, or empty once the process is gone.
std::vector<std::string> ProcLines(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of a "Name:\tvalue" line of /proc/PID/status.
std::string StatusField(const std::vector<std::string>& status, const std::string& name) {
  for (const std::string& l : status)
    if (l.rfind(name + ":\t", 0) == 0) return l.substr(name.size() + 2);
  return {};
}

// With the mailer's identity attach.exe takes over nothing of its caller's process: its umask,
// signals ignored or blocked, descriptors, soft limits and core dumps are its own, and only root
// may look into it; as it is while it waits for the caller's folder in the spool.
TEST_F(Setuid, NothingOfTheCallersProcessIsTakenOver) {
  tree.Mkdir("spool/61101");
  Own("spool/61101", kMailer, 0700);
  const int held = open(tree.Path("spool/61101").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  tree.File("home/a/open.bin", "left open");
  Own("home/a/open.bin", kSysopA, 0600);
  const pid_t pid =
      Spawn(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"},
            {.umask = 077,
             .fd7 = tree.Path("home/a/open.bin"),
             .fdAt = 3,
             .ignored = {SIGHUP, SIGIO, SIGRTMIN + 1},
             .blocked = {SIGTERM, SIGRTMIN + 2},
             .softLimits = {{RLIMIT_NOFILE, 32}, {RLIMIT_FSIZE, 1000}, {RLIMIT_CORE, RLIM_INFINITY}},
             .closedStdio = true});
  const std::string uid = std::to_string(kMailer.uid);
  std::vector<std::string> status;
  for (int i = 0; i < 5000; ++i) {
    status = ProcLines(pid, "status");
    if (StatusField(status, "Uid") == uid + "\t" + uid + "\t" + uid + "\t" + uid &&
        StatusField(status, "State").rfind("S", 0) == 0)
      break;
    status.clear();
    std::this_thread::sleep_for(1ms);
  }
  const std::vector<std::string> limits = ProcLines(pid, "limits");
  struct stat proc {};  // owned by root while the process may not be dumped
  stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &proc);
  std::vector<std::string> open;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    open.push_back(std::filesystem::read_symlink(e.path(), ec).string());
  const auto link = [&](int fd) {
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec)
        .string();
  };
  const std::string in = link(0), err = link(2);
  close(held);
  int code = 0;
  waitpid(pid, &code, 0);
  ASSERT_FALSE(status.empty()) << "not caught waiting for the spool";
  EXPECT_EQ(WEXITSTATUS(code), 0);
  EXPECT_EQ(tree.Read("outb/139c0011.flo"), "^" + Copy(kSysopA, "a.bin") + "\n");

  const auto limit = [&](const std::string& name) {  // "SOFT HARD"
    for (const std::string& l : limits)
      if (l.rfind(name, 0) == 0) {
        std::istringstream words(l.substr(name.size()));
        std::string soft, hard;
        words >> soft >> hard;
        return soft + " " + hard;
      }
    return std::string("?");
  };
  EXPECT_EQ(StatusField(status, "Umask"), "0022");
  char xfsz[17];
  std::snprintf(xfsz, sizeof xfsz, "%016llx", 1ull << (SIGXFSZ - 1));
  EXPECT_EQ(StatusField(status, "SigIgn"), xfsz) << "SIGXFSZ alone: a write past the limit fails instead";
  EXPECT_EQ(StatusField(status, "SigBlk"), "0000000000000000");
  EXPECT_EQ(proc.st_uid, 0u) << "not dumpable: only root may look into it";
  // The C library opened 0 and 2, closed at the start, on devices (the wrong way round, so that
  // they are no use): no file of the send took their place.
  EXPECT_EQ(in.rfind("/dev/", 0), 0u) << in;
  EXPECT_EQ(err.rfind("/dev/", 0), 0u) << err;
  EXPECT_EQ(std::count(open.begin(), open.end(), tree.Path("home/a/open.bin")), 0)
      << "the caller's descriptor";
  const std::string files = limit("Max open files");
  EXPECT_EQ(files, files.substr(files.find(' ') + 1) + files.substr(files.find(' ')))
      << "raised to the hard one";
  EXPECT_EQ(limit("Max file size"), "unlimited unlimited") << "raised to the hard limit";
  EXPECT_EQ(limit("Max core file size"), "0 0");
}

// With the mailer's identity only an outbound that is the mailer's is written to: one of another
// user's, or none, is refused before anything is made.
TEST_F(Setuid, AnOutboundNotTheMailersIsRefused) {
  for (const bool there : {true, false}) {
    if (there)
      Own("outb", kSysopB, 0777);
    else
      std::filesystem::remove_all(tree.Path("outb"));
    std::string err;
    EXPECT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"}, &err), 4) << err;
    EXPECT_NE(err.find("attach.exe runs as uid " + std::to_string(kMailer.uid) + ", and the outbound " +
                       tree.Path("outb") + " is not that user's: nothing queued"),
              std::string::npos)
        << err;
    EXPECT_FALSE(tree.Exists("outb/139c0011.flo"));
  }
}

// Set-group-id alone: the mailer's group is in effect, and opens nothing for the caller.
TEST_F(Setuid, SetGroupIdAloneOpensNothingForTheCallerWithTheMailersGroup) {
  Own("bin/attach.exe", kMailer, 02755);
  tree.File("grouped/m.bin", "for the mailer's group");
  Own("grouped/m.bin", User{0, kMailer.gid, {}}, 0640);
  std::string err;
  EXPECT_EQ(Run(kSysopA, {tree.Path("grouped/m.bin"), "2:5020/17"}, &err), 3) << err;
  EXPECT_NE(err.find("you cannot read it: Permission denied"), std::string::npos) << err;
  EXPECT_FALSE(tree.Exists("outb/139c0011.flo"));
}

// Where the kernel refuses a change of ids (or answers one it did not make), attach.exe stops
// before anything is queued, says why, and never goes on with ids half switched.
TEST_F(Setuid, AChangeOfIdsTheKernelRefusesStopsTheSend) {
  const uint32_t none = static_cast<uint32_t>(-1), m = kMailer.uid, mg = kMailer.gid, a = kSysopA.uid,
                 ag = kSysopA.gid;
  tree.File("grouped/m.bin", "for the mailer's group");
  Own("grouped/m.bin", User{0, kMailer.gid, {}}, 0640);
  struct Case {
    std::string what;
    Refused call;
    std::vector<std::string> args;
    int code;
    std::string says;  // empty: nothing said
  };
  const std::string file = tree.Path("home/a/a.bin");
  for (const Case& c : std::vector<Case>{
           {"the ids given up",
            {SYS_setresuid, m, m, m, EPERM},
            {file, "2:5020/17"},
            6,
            "cannot give up your ids: Operation not permitted (nothing queued)"},
           {"the ids given up, for --list",
            {SYS_setresuid, m, m, m, EPERM},
            {"--list"},
            6,
            "cannot give up your ids"},
           {"the groups given up",
            {SYS_setresgid, mg, mg, mg, EPERM},
            {file, "2:5020/17"},
            6,
            "cannot give up your ids: Operation not permitted"},
           {"the ids said given up",
            {SYS_setresuid, m, m, m, 0},
            {file, "2:5020/17"},
            6,
            "your ids are still held after giving them up (nothing queued)"},
           {"the groups said given up",
            {SYS_setresgid, mg, mg, mg, 0},
            {file, "2:5020/17"},
            6,
            "your ids are still held after giving them up"},
           {"the caller's user, to open his file",
            {SYS_setresuid, none, a, none, EAGAIN},
            {file, "2:5020/17"},
            3,
            "you cannot read it: Operation not permitted"},
           {"the caller's group, to open his file",
            {SYS_setresgid, none, ag, none, EPERM},
            {tree.Path("grouped/m.bin"), "2:5020/17"},
            3,
            "you cannot read it: Operation not permitted"},
           {"the mailer's user back after the open",
            {SYS_setresuid, none, m, none, EPERM},
            {file, "2:5020/17"},
            6,
            ""},
           {"the mailer's group back after the open",
            {SYS_setresgid, none, mg, none, EPERM},
            {file, "2:5020/17"},
            6,
            ""},
           {"the caller's ids taken back for --binkd-node",
            {SYS_setresgid, ag, ag, ag, EPERM},
            {"--binkd-node", "2:5020/17"},
            6,
            "cannot take back your ids: Operation not permitted"},
       }) {
    SCOPED_TRACE(c.what);
    const std::string before = Snapshot("outb") + Snapshot("spool");
    std::string err;
    EXPECT_EQ(Run(kSysopA, c.args, &err, {.refused = {c.call}}), c.code) << err;
    if (c.says.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(tree.Read("out.txt"), "");
    EXPECT_EQ(Snapshot("outb") + Snapshot("spool"), before);
  }
}

// Installed set-user-id alone (an owner and mode of the administrator's, dpkg-statoverride), what
// attach.exe makes has the caller's group: that group gets no more than everyone, and no less.
TEST_F(Setuid, WithoutSetGroupIdTheCallersGroupReadsAsEveryoneDoes) {
  Own("bin/attach.exe", kMailer, 04755);
  std::string err;
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"}, &err, {.umask = 077}), 0) << err;
  struct stat st {};
  ASSERT_EQ(stat(tree.Path("outb/139c0011.flo").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kSysopA.gid);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "not 0604: the first sysop of a node reads its queue";
}

// A sysop sees his own lines whole and how many others' each node has, never their paths or
// sizes; the mailer and root see everything. A path's control characters never reach the reader's
// terminal, and what --list prints, --remove takes.
TEST_F(Setuid, ListShowsASysopHisOwnLinesAndHowManyOthersHave) {
  std::string err;
  const std::string hostile = "e\u009b31m.bin";  // a C1 control: CSI, to a terminal that takes 8-bit ones
  tree.File("home/a/" + hostile, "coloured");
  Own("home/a/" + hostile, kSysopA, 0600);
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"}, &err), 0) << err;
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/" + hostile), "2:5020/17"}, &err), 0) << err;
  ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/17"}, &err), 0) << err;
  ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/18"}, &err), 0) << err;
  ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/16"}, &err), 0) << err;
  tree.File("srv/\x1b[2J/m.bin", "the mailer's");
  tree.File("outb/139c0011.hlo", tree.Path("srv/\x1b[2J/m.bin") + "\n");
  Own("outb/139c0011.hlo", kMailer, 0644);
  const std::string a = "^" + Copy(kSysopA, "a.bin"), e = "^" + Copy(kSysopA, "e\\xc2\\x9b31m.bin");
  const std::string b = "^" + Copy(kSysopB, "b.bin"), b18 = "^" + Copy(kSysopB, "b.bin", "2.5020.18.0");
  struct Case {
    User who;
    std::vector<std::string> args;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {kSysopA,
            {"--list", "2:5020/17"},
            "2:5020/17\tnormal\t14\tyours\t" + a + "\n2:5020/17\tnormal\t8\tyours\t" + e +
                "\n2:5020/17\t-\t-\tothers\t2\n"},
           {kSysopA,
            {"--list"},
            "2:5020/16\t-\t-\tothers\t1\n2:5020/17\tnormal\t14\tyours\t" + a +
                "\n2:5020/17\tnormal\t8\tyours\t" + e +
                "\n2:5020/17\t-\t-\tothers\t2\n2:5020/18\t-\t-\tothers\t1\n"},
           {kSysopB, {"--list", "2:5020/18"}, "2:5020/18\tnormal\t14\tyours\t" + b18 + "\n"},
           {kMailer,
            {"--list", "2:5020/17"},
            "2:5020/17\tnormal\t14\tother\t" + a + "\n2:5020/17\tnormal\t8\tother\t" + e +
                "\n2:5020/17\tnormal\t14\tother\t" + b + "\n2:5020/17\thold\t12\tyours\t" + tree.Path("srv") +
                "/\\x1b[2J/m.bin\n"},
           {kRoot, {"--list", "2:5020/18"}, "2:5020/18\tnormal\t14\tother\t" + b18 + "\n"},
       }) {
    SCOPED_TRACE(c.args.back() + " as " + std::to_string(c.who.uid));
    ASSERT_EQ(Run(c.who, c.args, &err), 0) << err;
    EXPECT_EQ(tree.Read("out.txt"), c.out);
  }
  ASSERT_EQ(Run(kSysopA, {"--remove", "2:5020/17", e}, &err), 0) << err;
  EXPECT_FALSE(tree.Exists("spool/61101/2.5020.17.0/" + hostile));
  // Thousands of others' lines cost a sysop no lookup and no memory of theirs.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "^" + Copy(kSysopB, "n" + std::to_string(i)) + "\n";
  tree.File("outb/139c0011.ilo", many);
  Own("outb/139c0011.ilo", kMailer, 0644);
  ASSERT_EQ(Run(kSysopA, {"--list", "2:5020/17"}, &err), 0) << err;
  EXPECT_EQ(tree.Read("out.txt"), "2:5020/17\tnormal\t14\tyours\t" + a + "\n2:5020/17\t-\t-\tothers\t5002\n");
}

// Each attack ends in a refusal that says why with nothing changed, or in a copy of what the
// caller himself could read: never a line binkd would follow to something else later.
TEST_F(Setuid, AttacksEndInARefusalOrAHarmlessCopy) {
  std::string err;
  ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/17"}, &err), 0) << err;
  ASSERT_EQ(symlink(tree.Path("home/b/secret").c_str(), tree.Path("home/a/link").c_str()), 0);
  ASSERT_EQ(lchown(tree.Path("home/a/link").c_str(), kSysopA.uid, kSysopA.gid), 0);
  tree.File("home/a/big.bin", std::string(70000, 'x'));
  Own("home/a/big.bin", kSysopA, 0644);
  tree.File("grouped/g.bin", "for group 61110");
  Own("grouped/g.bin", User{0, 61110, {}}, 0640);
  Own("grouped", User{0, 0, {}}, 0755);
  tree.File("home/a/b.bin", "A's own b.bin");
  Own("home/a/b.bin", kSysopA, 0600);
  // A directory he owns outside the homes, read-only as he queues from it.
  tree.File("own/x.bin", "A's x");
  Own("own/x.bin", kSysopA, 0644);
  Own("own", kSysopA, 0555);
  struct Case {
    std::string what;
    std::vector<std::string> args;
    Start start;
    int code;
    std::string says;    // refused: in the reason
    std::string copied;  // queued: the bytes of the copy its line names
  };
  for (const Case& c : std::vector<Case> {
         {"a file he cannot read",
          {tree.Path("home/b/secret"), "2:5020/17"},
          {},
          3,
          "you cannot read it",
          ""},
             {"the same through a link",
              {tree.Path("home/a/link"), "2:5020/17"},
              {},
              3,
              "you cannot read it",
              ""},
             {"the mailer's own file",
              {tree.Path("mailer-only"), "2:5020/17"},
              {},
              3,
              "you cannot read it",
              ""},
             {"the mailer's through /proc",
              {"/proc/1/root" + tree.Path("mailer-only"), "2:5020/17"},
              {},
              3,
              "you cannot read it",
              ""},
             {"/dev/stdin",    {"/dev/stdin", "2:5020/21"}, {.input = tree.Path("home/a/a.bin")}, 0, "",
              "sysop A's file"},
             {"/dev/fd/0",     {"/dev/fd/0", "2:5020/22"}, {.input = tree.Path("home/a/a.bin")}, 0, "",
              "sysop A's file"},
             {"/proc/self/fd/0",
              {"/proc/self/fd/0", "2:5020/23"},
              {.input = tree.Path("home/a/a.bin")},
              0,
              "",
              "sysop A's file"},
             {"/proc/self/cwd", {"/proc/self/cwd/a.bin", "2:5020/24"}, {.cwd = tree.Path("home/a")}, 0, "",
              "sysop A's file"},
             // attach.exe starts with nothing open but 0-2: no descriptor of his stands for a file.
             {"a descriptor he left open",        {"/proc/self/fd/7", "2:5020/24"},
              {.fd7 = tree.Path("home/a/a.bin")}, 3,
              "is not an existing regular file",  ""},
             {"readable through one of his groups",
              {tree.Path("grouped/g.bin"), "2:5020/25"},
              {},
              0,
              "",
              "for group 61110"},
             {"another's file of the same name queued",
              {tree.Path("home/a/b.bin"), "2:5020/17"},
              {},
              0,
              "",
              "A's own b.bin"},
             {"a read-only directory of his own", {tree.Path("own/x.bin"), "2:5020/26"}, {}, 0, "", "A's x"},
             {"a small stack",
              {tree.Path("home/a/a.bin"), "2:5020/17"},
              {.stack = 82 << 10},
              6,
              "the stack size limit is 82, and attach.exe needs 1024 at least (ulimit -s 1024): nothing "
              "queued",
              ""},
             {"few open files",
              {tree.Path("home/a/a.bin"), "2:5020/17"},
              {.openFiles = 8},
              6,
              "the number of open files limit is 8, and attach.exe needs 64 at least (ulimit -n 64)",
              ""},
             {"little processor time",
              {tree.Path("home/a/a.bin"), "2:5020/17"},
              {.cpu = 5},
              6,
              "the processor time limit is 5, and attach.exe needs 10 at least (ulimit -t 10)",
              ""},
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer itself needs far more address space
             {"little address space",
              {tree.Path("home/a/a.bin"), "2:5020/17"},
              {.addressSpace = 128 << 20},
              6,
              "the address space limit is 131072, and attach.exe needs 262144 at least (ulimit -v 262144)",
              ""},
#endif
             {"just enough open files", {tree.Path("home/a/a.bin"), "2:5020/29"}, {.openFiles = 64}, 0, "",
              "sysop A's file"},
             {"a file size limit below the file",
              {tree.Path("home/a/big.bin"), "2:5020/17"},
              {.fileSize = 1000},
              6,
              "File too large",
              ""},
             {"another's line taken out",
              {"--remove", "2:5020/17", "^" + Copy(kSysopB, "b.bin")},
              {},
              3,
              "not queued by you",
              ""},
       }) {
    SCOPED_TRACE(c.what);
    const std::string before = Snapshot("outb") + Snapshot("spool");
    EXPECT_EQ(Run(kSysopA, c.args, &err, c.start), c.code) << err;
    if (c.code != 0) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
      EXPECT_EQ(Snapshot("outb") + Snapshot("spool"), before);
      continue;
    }
    // The line names a copy in his own folder, holding what he could read then.
    const std::string address = c.args[1];
    const std::string node = "2.5020." + address.substr(address.find('/') + 1) + ".0";
    char flow[32];
    std::snprintf(flow, sizeof flow, "outb/139c%04x.flo", std::stoi(address.substr(address.find('/') + 1)));
    const std::string line = LastLine(flow);
    ASSERT_EQ(line.rfind("^" + tree.Path("spool/61101/" + node + "/"), 0), 0u) << line;
    EXPECT_EQ(tree.Read(line.substr(1 + tree.Path().size() + 1)), c.copied);
  }
  // The flow file past the file size limit once the copy is made: the copy goes again, and its
  // folder.
  tree.File("outb/139c001c.flo", std::string(3990, 'f') + "\n");
  Own("outb/139c001c.flo", kMailer, 0644);
  EXPECT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/28"}, &err, {.fileSize = 4000}), 6) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_EQ(tree.Read("outb/139c001c.flo"), std::string(3990, 'f') + "\n");
  EXPECT_FALSE(tree.Exists("spool/61101/2.5020.28.0"));
  // What the path leads to later is nobody's business: the copies stay what they were.
  ASSERT_EQ(Shell(kSysopA, "chmod 755 " + tree.Path("own") + " && ln -sf " + tree.Path("mailer-only") + " " +
                               tree.Path("own/x.bin") + " && ln -sf " + tree.Path("home/b/secret") + " " +
                               tree.Path("home/a/b.bin")),
            0);
  EXPECT_EQ(tree.Read("spool/61101/2.5020.26.0/x.bin"), "A's x");
  EXPECT_EQ(tree.Read("spool/61101/2.5020.17.0/b.bin"), "A's own b.bin");
  EXPECT_EQ(tree.Read("spool/61102/2.5020.17.0/b.bin"), "sysop B's file") << "B's own copy, beside A's";
  // The user's own settings and the environment choose nothing: the system's outbound is used.
  tree.File("user/zelkor/attach.ini", "OUTBOUND " + tree.Path("evil") + "\nZONE 2\n");
  tree.Mkdir("evil");
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"}, &err,
                {.env = {"XDG_CONFIG_HOME=" + tree.Path("user"), "HOME=" + tree.Path("user"),
                         "LD_PRELOAD=" + tree.Path("user/nothing.so"), "TMPDIR=" + tree.Path("evil")}}),
            0)
      << err;
  EXPECT_EQ(err, "") << "the loader took no LD_PRELOAD";
  EXPECT_TRUE(std::filesystem::is_empty(tree.Path("evil")));
  EXPECT_NE(tree.Read("outb/139c0011.flo").find(Copy(kSysopA, "a.bin")), std::string::npos);
  // A copy beside the program with its own attach.ini is not the system's either.
  tree.File("bin/attach.ini", "OUTBOUND " + tree.Path("evil") + "\nZONE 2\n");
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_TRUE(std::filesystem::is_empty(tree.Path("evil")));
  // Nor a %VARIABLE% in binkd's configuration: with the caller's environment gone it stands for
  // nothing.
  tree.File("etc/binkd.cfg", "domain fidonet " + tree.Path("outb") + "%EXTRA% 2\naddress 2:5020/1@fidonet\n");
  tree.File("etc/zelkor/attach.ini",
            "BINKD " + tree.Path("etc/binkd.cfg") + "\nBUSY_WAIT 1\nSPOOL " + tree.Path("spool") + "\n");
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/19"}, &err, {.env = {"EXTRA=/../evil"}}), 0)
      << err;
  EXPECT_TRUE(std::filesystem::is_empty(tree.Path("evil")));
  EXPECT_TRUE(tree.Exists("outb/139c0013.flo"));
  // A spool others may write, or that is not the mailer's, takes no copy.
  struct Spool {
    User owner;
    mode_t mode;
  };
  for (const Spool& sp : std::vector<Spool>{{kMailer, 0770}, {kMailer, 0702}, {kSysopA, 0700}}) {
    Own("spool", sp.owner, sp.mode);
    const std::string before = Snapshot("outb") + Snapshot("spool");
    EXPECT_EQ(Run(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/20"}, &err), 4) << err;
    EXPECT_NE(err.find("must be a directory of"), std::string::npos) << err;
    EXPECT_EQ(Snapshot("outb") + Snapshot("spool"), before);
  }
  Own("spool", kMailer, 0700);
  // An outbound not even its owner may write: the kernel's reason, and nothing is left of the send.
  Own("outb", kMailer, 0555);
  const std::string before = Snapshot("outb") + Snapshot("spool");
  EXPECT_EQ(Run(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/20"}, &err), 6) << err;
  EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
  EXPECT_EQ(err.find("set-user-id"), std::string::npos) << "it runs with the mailer's identity: " << err;
  EXPECT_EQ(Snapshot("outb") + Snapshot("spool"), before);
  Own("outb", kMailer, 0755);
  // With no SPOOL set, the spool beside the outbound is the mailer's, and has to be there.
  Ini();
  tree.File("etc/zelkor/attach.ini", "OUTBOUND " + tree.Path("outb") + "\nZONE 2\nBUSY_WAIT 1\n");
  EXPECT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/27"}, &err), 4) << err;
  EXPECT_NE(err.find("cannot use the spool " + tree.Path("zelkor") +
                     ": No such file or directory (as root, run "
                     "dpkg-reconfigure zelkor"),
            std::string::npos)
      << err;
  tree.Mkdir("zelkor");
  Own("zelkor", kMailer, 0700);
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/27"}, &err), 0) << err;
  EXPECT_EQ(LastLine("outb/139c001b.flo"), "^" + tree.Path("zelkor/61101/2.5020.27.0/a.bin"));
}

// A file rewritten or cut short while it is copied is never queued as a mix of versions, nor short.
TEST_F(Setuid, AFileThatChangesWhileItIsCopiedIsCopiedWholeOrRefused) {
  const std::string allA(16 << 20, 'A'), allB(16 << 20, 'B');
  tree.File("home/a/all-a", allA);
  tree.File("home/a/all-b", allB);
  Own("home/a/all-a", kSysopA, 0644);
  Own("home/a/all-b", kSysopA, 0644);
  struct Case {
    std::string what, writer;
    std::vector<std::string> versions;  // what a copy may hold: the file as it stood at one moment
  };
  for (const Case& c : std::vector<Case>{
           {"rewritten",
            "while :; do dd if=all-b of=moving.bin bs=1M conv=notrunc 2>/dev/null; "
            "dd if=all-a of=moving.bin bs=1M conv=notrunc 2>/dev/null; done",
            {allA, allB}},
           {"cut short",
            "while :; do truncate -s 1000 moving.bin; truncate -s 16777216 moving.bin; done",
            {allA, std::string(1000, 'A'), std::string(1000, 'A') + std::string(allA.size() - 1000, '\0')}},
       }) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(c.what + ", round " + std::to_string(round));
      tree.File("home/a/moving.bin", allA);
      Own("home/a/moving.bin", kSysopA, 0644);
      const pid_t writer = fork();
      if (writer == 0) {
        setpgid(0, 0);  // the writer and its dd, ended together
        if (setresgid(kSysopA.gid, kSysopA.gid, kSysopA.gid) != 0 ||
            setresuid(kSysopA.uid, kSysopA.uid, kSysopA.uid) != 0 || chdir(tree.Path("home/a").c_str()) != 0)
          _exit(121);
        execl("/bin/sh", "sh", "-c", c.writer.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      std::this_thread::sleep_for(20ms);
      std::string err;
      const int code = Run(kSysopA, {tree.Path("home/a/moving.bin"), "2:5020/17"}, &err);
      kill(-writer, SIGKILL);
      waitpid(writer, nullptr, 0);
      if (code == 0) {
        const std::string copy = tree.Read("spool/61101/2.5020.17.0/moving.bin");
        EXPECT_TRUE(std::find(c.versions.begin(), c.versions.end(), copy) != c.versions.end())
            << "one version of the file, not " << copy.size() << " bytes of several";
        ASSERT_EQ(Run(kSysopA, {"--remove", "2:5020/17", "moving.bin"}, &err, {.cwd = tree.Path("home/a")}),
                  0)
            << err;
      } else {
        EXPECT_EQ(code, 6) << err;
        EXPECT_NE(err.find("it changed while it was copied"), std::string::npos) << err;
        EXPECT_EQ(tree.Read("outb/139c0011.flo").find("moving.bin"), std::string::npos);
      }
    }
  }
}

// The caller cannot signal, stop or end the process once his file is open, so nothing of a send
// is left half done by him: no flag stands afterwards, no line names a copy that is not whole, no
// copy stands without its line. Signals from his terminal are ignored while a flag is held.
TEST_F(Setuid, NoSignalOfTheCallersLeavesAFlagOrHalfASend) {
  std::string big;
  for (int i = 0; i < (8 << 20); ++i) big += static_cast<char>(i * 7);
  tree.File("home/a/big.bin", big);
  Own("home/a/big.bin", kSysopA, 0644);
  int refused = 0;
  struct Signal {
    int sig;
    bool asCaller;  // sent by the caller; else by root, as a terminal's keys reach the process
  };
  for (const Signal& s : std::vector<Signal>{{SIGKILL, true},
                                             {SIGSTOP, true},
                                             {SIGTERM, true},
                                             {SIGINT, false},
                                             {SIGTSTP, false},
                                             {SIGHUP, false}}) {
    for (int delayUs : {0, 300, 1000, 3000, 10000, 30000}) {
      SCOPED_TRACE(std::to_string(s.sig) + " after " + std::to_string(delayUs) + " us");
      const pid_t pid = Spawn(kSysopA, {tree.Path("home/a/big.bin"), "2:5020/17"});
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      if (s.asCaller)
        refused += SignalAs(kSysopA, pid, s.sig) == EPERM;
      else
        kill(pid, s.sig);
      int status = 0;
      while (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
        EXPECT_FALSE(tree.Exists("outb/139c0011.bsy")) << "a stopped process holds no flag";
        kill(pid, SIGCONT);
      }
      EXPECT_FALSE(tree.Exists("outb/139c0011.bsy"));
      const std::string flow = tree.Read("outb/139c0011.flo");
      const bool queued = flow.find(Copy(kSysopA, "big.bin")) != std::string::npos;
      if (queued) {
        EXPECT_EQ(tree.Read("spool/61101/2.5020.17.0/big.bin"), big);
      } else {
        EXPECT_FALSE(tree.Exists("spool/61101/2.5020.17.0/big.bin")) << "a copy without its line";
      }
      if (WIFSIGNALED(status) && s.sig != SIGKILL && s.sig != SIGSTOP) {
        EXPECT_FALSE(queued) << "ended by a signal, yet queued";
      }
      tree.File("outb/139c0011.flo", "");
      std::filesystem::remove_all(tree.Path("spool/61101"));
    }
  }
  EXPECT_GT(refused, 0) << "the caller's signals stop reaching the process once his file is open";
  // While it waits for a busy node, all its ids are the mailer's: the caller can neither end nor
  // stop it.
  tree.File("outb/139c0011.bsy", "1\n");  // binkd's, of a process that is there
  Own("outb/139c0011.bsy", kMailer, 0644);
  Ini("BUSY_WAIT 3\n");
  const pid_t pid = Spawn(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"});
  const std::string uid = std::to_string(kMailer.uid), gid = std::to_string(kMailer.gid);
  bool dropped = false;
  for (int i = 0; i < 2000 && !dropped; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    dropped = text.find("Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n") != std::string::npos &&
              text.find("Gid:\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid + "\n") != std::string::npos;
    if (!dropped) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(dropped) << "its real, effective, saved and file ids all the mailer's";
  EXPECT_EQ(SignalAs(kSysopA, pid, SIGKILL), EPERM);
  EXPECT_EQ(SignalAs(kSysopA, pid, SIGSTOP), EPERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 5) << "it waited for the node, and said so";
}

// No flag outlives its holder: one whose process is gone is taken over at once, and one held by a
// process frozen (through a cgroup the caller owns, which he may freeze at will) past FLAG_LIMIT.
TEST_F(Setuid, AFlagOfAGoneOrFrozenHolderIsTakenOver) {
  std::string err;
  // binkd's flag, of a process that is there (the mailer may not signal it: it is still there).
  tree.File("outb/139c0011.bsy", "1\n");
  Own("outb/139c0011.bsy", kMailer, 0644);
  ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/17"}, &err), 5) << err;
  EXPECT_EQ(tree.Read("outb/139c0011.bsy"), "1\n");
  // A kill of the mailer's own process (root may) under the flag leaves it: the next send takes it.
  tree.File("outb/139c0011.bsy", "4194303 attach.exe 12345 " + ParseFlag(OwnFlagText()).boot + "\n");
  Own("outb/139c0011.bsy", kMailer, 0644);
  ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_NE(err.find("took over the busy flag " + tree.Path("outb/139c0011.bsy") + ": its holder"),
            std::string::npos)
      << err;
  // A real holder, frozen while it holds the flag: A takes his line out of a long flow file, which
  // holds the flag while it reads it.
  std::string cgroup;
  for (const char* base : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
    const std::string dir = std::string(base) + "/zelkor-test-" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0755) == 0 && std::filesystem::exists(dir + "/cgroup.freeze")) {
      cgroup = dir;
      break;
    }
    rmdir(dir.c_str());
  }
  if (cgroup.empty()) GTEST_SKIP() << "no cgroup with cgroup.freeze can be made here (cgroup v2)";
  // Delegated to him, as systemd delegates a user's own.
  ASSERT_EQ(chown(cgroup.c_str(), kSysopA.uid, kSysopA.gid), 0);
  const auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
  Ini("FLAG_LIMIT 2\nBUSY_WAIT 10\n");
  ASSERT_EQ(Run(kSysopA, {tree.Path("home/a/a.bin"), "2:5020/17"}, &err), 0) << err;
  std::string many;
  for (int i = 0; i < 300000; ++i) many += "~/srv/sent/" + std::to_string(i) + ".bin\n";
  tree.File("outb/139c0011.flo", many + tree.Read("outb/139c0011.flo"));
  Own("outb/139c0011.flo", kMailer, 0644);
  const pid_t holder = Spawn(kSysopA, {"--remove", "2:5020/17", "a.bin"}, {.cwd = tree.Path("home/a")});
  write(cgroup + "/cgroup.procs", std::to_string(holder));
  bool frozen = false;
  for (int i = 0; i < 20000 && !frozen; ++i) {
    if (tree.Read("outb/139c0011.bsy").rfind(std::to_string(holder) + " attach.exe ", 0) == 0) {
      write(cgroup + "/cgroup.freeze", "1");
      frozen = tree.Exists("outb/139c0011.bsy");
    }
    if (!frozen) std::this_thread::sleep_for(50us);
  }
  tree.File("home/b/b2.bin", "sysop B's second");
  Own("home/b/b2.bin", kSysopB, 0644);
  // The frozen one's flag file, kept by another name.
  if (frozen) {
    ASSERT_EQ(link(tree.Path("outb/139c0011.bsy").c_str(), tree.Path("outb/kept").c_str()), 0);
  }
  if (frozen) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(kSysopB, {tree.Path("home/b/b2.bin"), "2:5020/17"}, &err), 0) << err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "within FLAG_LIMIT and BUSY_WAIT";
    EXPECT_NE(err.find("has held it for"), std::string::npos) << err;
    // Someone holds the node when the frozen one goes on, with a flag in the very file the frozen
    // one made (a file's number comes round again): his flag is not the thawed one's to remove.
    rename(tree.Path("outb/kept").c_str(), tree.Path("outb/139c0011.bsy").c_str());
    std::ofstream(tree.Path("outb/139c0011.bsy"), std::ios::trunc) << getpid() << "\n";
  }
  write(cgroup + "/cgroup.freeze", "0");
  int status = 0;
  waitpid(holder, &status, 0);
  rmdir(cgroup.c_str());
  if (!frozen) GTEST_SKIP() << "the holder's flag was not caught standing";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tree.Read("outb/139c0011.bsy"), std::to_string(getpid()) + "\n")
      << "the thawed holder took away no flag but its own";
  EXPECT_NE(tree.Read("outb/139c0011.flo").find("^" + Copy(kSysopB, "b2.bin")), std::string::npos);
  EXPECT_NE(tree.Read("outb/139c0011.flo").find("~" + Copy(kSysopA, "a.bin")), std::string::npos)
      << "the thawed holder finished what it started";
}

// One user's copies cannot take the room every other send needs: past his limit he is refused,
// and the reserve stays free for the rest.
TEST_F(Setuid, OneSysopFillingTheSpoolStopsNoOtherSysopsSend) {
  if (mount("tmpfs", tree.Path("spool").c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "no tmpfs mount";
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{tree.Path("spool")};
  Own("spool", kMailer, 0700);
  Ini("SPOOL_USER_LIMIT 1M\nSPOOL_KEEP_FREE 512K\n");
  std::string err;
  int sent = 0, code = 0;
  for (int i = 0; i < 20 && code == 0; ++i) {
    const std::string name = "home/a/f" + std::to_string(i);
    tree.File(name, std::string(300 << 10, 'a'));
    Own(name, kSysopA, 0600);
    code = Run(kSysopA, {tree.Path(name), "2:5020/17"}, &err);
    sent += code == 0;
  }
  EXPECT_EQ(sent, 3) << err;
  EXPECT_EQ(code, 6);
  EXPECT_NE(err.find("your copies there come to 900 KiB, and each user may have 1.0 MiB waiting"),
            std::string::npos)
      << err;
  tree.File("home/b/big.bin", std::string(700 << 10, 'b'));
  Own("home/b/big.bin", kSysopB, 0644);
  EXPECT_EQ(Run(kSysopB, {tree.Path("home/b/big.bin"), "2:5020/17"}, &err), 6) << "it would eat the reserve";
  EXPECT_NE(err.find("are kept free for everyone's sends"), std::string::npos) << err;
  EXPECT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/17"}, &err), 0) << err;
}

// The mailer and root queue in place only what binkd's service sees and the mailer reads; all
// else, as a copy.
TEST_F(Setuid, TheMailerAndRootQueueInPlaceOnlyWhatBinkdSeesAndReads) {
  TempTree hidden;  // in the temporary directory, which binkd.service gives binkd its own of
  hidden.File("root.bin", "root's, in /tmp");
  hidden.File("mailers.bin", "the mailer's, in /tmp");
  ASSERT_EQ(chown(hidden.Path("mailers.bin").c_str(), kMailer.uid, kMailer.gid), 0);
  chmod(hidden.Path().c_str(), 0755);
  tree.Mkdir("srv");
  ASSERT_EQ(symlink(hidden.Path("root.bin").c_str(), tree.Path("srv/to-tmp.bin").c_str()), 0);
  tree.File("srv/open.bin", "root's, open");
  tree.File("srv/closed.bin", "root's, closed");
  tree.File("srv/mailers.bin", "the mailer's");
  Own("srv/closed.bin", kRoot, 0600);
  Own("srv/mailers.bin", kMailer, 0600);
  struct Case {
    User who;
    std::string path;
    Start start;
    bool inPlace;
  };
  for (const Case& c : std::vector<Case>{
           {kMailer, tree.Path("srv/mailers.bin"), {}, true},
           {kMailer, tree.Path("mailer-only"), {}, true},
           {kRoot, tree.Path("srv/open.bin"), {}, true},
           {kRoot, tree.Path("srv/closed.bin"), {}, false},   // the mailer could not read it
           {kRoot, hidden.Path("root.bin"), {}, false},       // binkd could not see it
           {kMailer, hidden.Path("mailers.bin"), {}, false},  // nor the mailer's own there
           {kRoot, tree.Path("srv/to-tmp.bin"), {}, false},   // where the link leads
           {kRoot, "/dev/stdin", {.input = tree.Path("srv/open.bin")}, false},
           {kMailer, "/proc/self/cwd/mailers.bin", {.cwd = tree.Path("srv")}, false},
       }) {
    SCOPED_TRACE(c.path + " as " + std::to_string(c.who.uid));
    std::string err;
    std::filesystem::remove(tree.Path("outb/139c0011.flo"));
    ASSERT_EQ(Run(c.who, {c.path, "2:5020/17"}, &err, c.start), 0) << err;
    const std::string line = LastLine("outb/139c0011.flo");
    if (c.inPlace)
      EXPECT_EQ(line, c.path);
    else
      EXPECT_EQ(line.rfind("^" + tree.Path("spool/" + std::to_string(c.who.uid) + "/"), 0), 0u) << line;
  }
  // A line binkd has marked sent is no longer queued: the file of its name goes again.
  tree.File("outb/139c0011.flo", "~" + tree.Path("srv/open.bin") + "\n");
  Own("outb/139c0011.flo", kMailer, 0644);
  std::string err;
  ASSERT_EQ(Run(kRoot, {tree.Path("srv/open.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_EQ(LastLine("outb/139c0011.flo"), tree.Path("srv/open.bin"));
}

// What others could plant where the old layout lets the mailer's group write: a link or a line.
TEST_F(Setuid, PlantedLinksInTheOutboundAndTheSpoolAreRefused) {
  std::string err;
  Own("outb", kMailer, 02775);
  tree.File("victim/keep.bin", "the victim's file");
  struct Case {
    std::string what, link, to;
  };
  for (const Case& c : std::vector<Case>{
           {"a flow file", "outb/139c0011.flo", "victim/keep.bin"},
           {"a point directory", "outb/139c0011.pnt", "victim"},
           {"the caller's spool folder", "spool/61101", "victim"},
           {"a node folder in the spool", "spool/61101/2.5020.17.0", "victim"},
       }) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tree.Path("spool/61101"));
    std::filesystem::create_directories(tree.Path(c.link).substr(0, tree.Path(c.link).find_last_of('/')));
    ASSERT_EQ(symlink(tree.Path(c.to).c_str(), tree.Path(c.link).c_str()), 0);
    const std::string before = Snapshot("victim");
    const std::string address = c.link.find(".pnt") != std::string::npos ? "2:5020/17.1" : "2:5020/17";
    EXPECT_NE(Run(kSysopA, {tree.Path("home/a/a.bin"), address}, &err), 0);
    EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
    EXPECT_EQ(Snapshot("victim"), before);
    unlink(tree.Path(c.link).c_str());
  }
  // A "^" line planted to name a file outside the spool: taking it out takes out the line only,
  // whoever does it, and never deletes the file (here one the mailer may delete).
  tree.File("ftn/nodelist", "the mailer's nodelist");
  Own("ftn/nodelist", kMailer, 0644);
  Own("ftn", kMailer, 0755);
  tree.Mkdir("spool/61101");
  Own("spool/61101", kMailer, 0700);
  struct Line {
    std::string what;
    User who;
    std::string line;
    bool takenOut;
  };
  for (const Line& l : std::vector<Line>{
           {"by the mailer", kMailer, "^" + tree.Path("ftn/nodelist"), true},
           {"by root", kRoot, "^" + tree.Path("ftn/nodelist"), true},
           // Through a sysop's spool folder and out of it: no copy of his, so not his line.
           {"by the sysop it seems to be of", kSysopA, "^" + tree.Path("spool/61101/../../ftn/nodelist"),
            false},
           {"by the sysop, a folder deeper", kSysopA, "^" + tree.Path("spool/61101/x/../../../ftn/nodelist"),
            false},
           {"by the mailer, through a spool folder", kMailer,
            "^" + tree.Path("spool/61101/./../../ftn/nodelist"), true},
       }) {
    SCOPED_TRACE(l.what);
    tree.File("outb/139c0011.hlo", l.line + "\n");
    Own("outb/139c0011.hlo", kMailer, 0664);
    const std::string before = Snapshot("ftn");
    EXPECT_EQ(Run(l.who, {"--remove", "2:5020/17", l.line}, &err) == 0, l.takenOut) << err;
    EXPECT_EQ(tree.Exists("outb/139c0011.hlo"), !l.takenOut) << "its only line taken out, or left";
    EXPECT_EQ(Snapshot("ftn"), before);
  }
}

// A copy is whole or not there: kill -9 (by root: the caller no longer may) at any moment leaves
// no part of one, and a flag left by the killed process is taken over by the next send.
TEST_F(Setuid, AKillDuringACopyLeavesNothingHalfMade) {
  std::string big;
  for (int i = 0; i < (8 << 20); ++i) big += static_cast<char>(i * 7);
  tree.File("home/a/big.bin", big);
  Own("home/a/big.bin", kSysopA, 0644);
  for (int delayUs : {0, 200, 1000, 3000, 10000, 30000}) {
    const pid_t pid = Spawn(kSysopA, {"--copy", tree.Path("home/a/big.bin"), "2:5020/17"});
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string flow = tree.Read("outb/139c0011.flo");
    const bool queued = flow.find(Copy(kSysopA, "big.bin")) != std::string::npos;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tree.Path("spool/61101/2.5020.17.0"), ec)) {
      EXPECT_EQ(e.path().filename(), "big.bin") << "a stray file after a kill at " << delayUs << " us";
      EXPECT_EQ(tree.Read("spool/61101/2.5020.17.0/big.bin").size(), big.size()) << "only a whole copy";
    }
    if (queued) {
      EXPECT_EQ(tree.Read("spool/61101/2.5020.17.0/big.bin"), big);
    }
  }
  std::string err;
  EXPECT_EQ(Run(kSysopB, {tree.Path("home/b/b.bin"), "2:5020/17"}, &err), 0) << err;
  EXPECT_FALSE(tree.Exists("outb/139c0011.bsy"));
}

// The old layout beside it: a sysop in the mailer's group runs a copy without set-user-id and
// gets the outbound's modes whatever his umask.
TEST_F(Setuid, WithoutSetUserIdTheOutboundsModesHoldUnderUmask077) {
  tree.Mkdir("ftn/outb");
  Own("ftn/outb", kMailer, 02775);
  Own("ftn", kMailer, 02775);
  tree.Mkdir("plain");
  std::filesystem::copy_file(ATTACH_BINARY, tree.Path("plain/attach.exe"));
  tree.File("plain/attach.ini", "OUTBOUND " + tree.Path("ftn/outb") + "\nZONE 2\nBUSY_WAIT 1\n");
  tree.File("srv/m/m.bin", "member's file");
  Own("srv/m/m.bin", kMember, 0644);
  Own("srv/m", kMember, 0755);
  ASSERT_EQ(Shell(kMember, "umask 077; " + tree.Path("plain/attach.exe") + " " + tree.Path("srv/m/m.bin") +
                               " 2:5020/17.3 && " + tree.Path("plain/attach.exe") + " " +
                               tree.Path("srv/m/m.bin") + " 3:1/2"),
            0);
  // One not in the group, with a copy that has lost its set-user-id bit (or binkd came later):
  // told what to do before anything is taken.
  tree.File("srv/a.bin", "A's");
  Own("srv/a.bin", kSysopA, 0644);
  Own("srv", kRoot, 0755);
  ASSERT_EQ(Shell(kSysopA, tree.Path("plain/attach.exe") + " " + tree.Path("srv/a.bin") + " 2:5020/17 2>" +
                               tree.Path("home/a/err") + "; test $? = 6"),
            0);
  EXPECT_NE(tree.Read("home/a/err").find("от root, с пакетом Debian: dpkg-reconfigure zelkor"),
            std::string::npos)
      << tree.Read("home/a/err");
  struct stat st {};
  for (const auto& [rel, mode] :
       std::vector<std::pair<std::string, mode_t>>{{"ftn/outb/139c0011.pnt", 02775},
                                                   {"ftn/outb/139c0011.pnt/00000003.flo", 0664},
                                                   {"ftn/outb.003", 02775},
                                                   {"ftn/outb.003/00010002.flo", 0664}}) {
    ASSERT_EQ(stat(tree.Path(rel).c_str(), &st), 0) << rel;
    EXPECT_EQ(st.st_mode & 07777, mode) << rel;
    EXPECT_EQ(st.st_gid, kMailer.gid) << rel;
  }
  // binkd's configuration as Debian's package leaves it: its include of node lines and passwords
  // is the mailer's alone, and a member reads the rest.
  tree.File("ftn/binkd.cfg",
            "domain fidonet " + tree.Path("ftn/outb") + " 2\ninclude " + tree.Path("ftn/binkd.inc") + "\n");
  tree.File("ftn/binkd.inc", "node 2:5020/19 - s3cr3t\n");
  Own("ftn/binkd.inc", kMailer, 0600);
  tree.File("plain/attach.ini", "BINKD " + tree.Path("ftn/binkd.cfg") + "\nBUSY_WAIT 1\n");
  ASSERT_EQ(Shell(kMember, tree.Path("plain/attach.exe") + " " + tree.Path("srv/m/m.bin") + " 2:5020/19"), 0);
  EXPECT_EQ(tree.Read("ftn/outb/139c0013.flo"), tree.Path("srv/m/m.bin") + "\n");
  tree.File("plain/attach.ini", "OUTBOUND " + tree.Path("ftn/outb") + "\nZONE 2\nBUSY_WAIT 1\n");
  // In this layout a line is its file's owner's: another member takes none of his out.
  ASSERT_EQ(Shell(kMember2, tree.Path("plain/attach.exe") + " --remove 2:5020/17.3 " +
                                tree.Path("srv/m/m.bin") + " 2>/dev/null; test $? = 3"),
            0);
  EXPECT_NE(tree.Read("ftn/outb/139c0011.pnt/00000003.flo").find(tree.Path("srv/m/m.bin")),
            std::string::npos);
  ASSERT_EQ(
      Shell(kMember, tree.Path("plain/attach.exe") + " --remove 2:5020/17.3 " + tree.Path("srv/m/m.bin")), 0);
  EXPECT_FALSE(tree.Exists("ftn/outb/139c0011.pnt/00000003.flo"));
  // Nothing of the member's own process changes: it may be looked into and dumped as any other of
  // his, while it waits for a busy node; standard input and error, closed at the start, are
  // /dev/null, never a file it opened.
  tree.File("ftn/outb/139c0011.bsy", "1\n");
  const pid_t pid = Spawn(kMember, {tree.Path("srv/m/m.bin"), "2:5020/17"},
                          {.closedStdio = true, .program = tree.Path("plain/attach.exe")});
  struct stat proc {};
  bool waiting = false;
  std::string in, err, three;
  const auto fd = [&](int n) {
    std::error_code ec;
    std::string link =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(n), ec)
            .string();
    for (const std::string& l : ProcLines(pid, ("fdinfo/" + std::to_string(n)).c_str()))
      if (l.rfind("flags:", 0) == 0)
        link += (std::stoul(l.substr(6), nullptr, 8) & O_ACCMODE) == O_RDONLY ? " r" : " w";
    return link;
  };
  for (int i = 0; i < 2000 && !waiting; ++i) {
    std::this_thread::sleep_for(1ms);
    waiting = tree.Read("ftn/outb/139c0011.bsy") == "1\n" &&
              stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &proc) == 0 &&
              proc.st_uid == kMember.uid && StatusField(ProcLines(pid, "status"), "State").rfind("S", 0) == 0;
    in = fd(0), err = fd(2), three = fd(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(waiting) << proc.st_uid;
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(in, "/dev/null r");
  EXPECT_EQ(err, "/dev/null w");
  // Only the closed ones are opened on /dev/null: descriptor 3, closed too, is a file of its own.
  EXPECT_NE(three.rfind("/dev/null", 0), 0u) << three;
  // Where /dev/null cannot be opened in their place, it goes no further.
  tree.File("closed", "");
  chmod(tree.Path("closed").c_str(), 0);
  std::filesystem::remove(tree.Path("ftn/outb/139c0011.bsy"));
  EXPECT_EQ(Run(kMember, {tree.Path("srv/m/m.bin"), "2:5020/21"}, nullptr,
                {.closedStdio = true, .noDevNull = true, .program = tree.Path("plain/attach.exe")}),
            6);
  EXPECT_FALSE(tree.Exists("ftn/outb/139c0015.flo"));
}

// binkd's node lines sit in files only the mailer reads, beside the nodes' passwords. The sysop's
// address prompt learns from attach.exe what binkd will do with an address, from the system's
// configuration, and nothing else of them; a copy without set-user-id cannot know.
TEST_F(Setuid, BinkdNodeAnswersFromTheMailersConfigurationOnly) {
  tree.File("binkd/binkd.cfg", "address 2:5020/999\ninclude " + tree.Path("binkd/binkd.inc") + "\n");
  tree.File("binkd/binkd.inc", "node 2:5020/33 host33.example s3cr3t\n");
  Own("binkd/binkd.cfg", kMailer, 0644);  // as Debian's: binkd.cfg for all, binkd.inc for binkd
  Own("binkd/binkd.inc", kMailer, 0600);
  Own("binkd", kMailer, 0755);
  tree.File("etc/zelkor/attach.ini", "BINKD " + tree.Path("binkd/binkd.cfg") + "\n");
  // The sysop's own settings name a configuration of his: never read with the mailer's rights.
  tree.File("home/a/.config/zelkor/attach.ini", "BINKD " + tree.Path("home/a/mine.cfg") + "\n");
  tree.File("home/a/mine.cfg", "node 2:5020/44 mine.example\n");
  Start start;
  start.env = {"HOME=" + tree.Path("home/a"), "XDG_CONFIG_HOME=" + tree.Path("home/a/.config")};
  EXPECT_EQ(Run(kSysopA, {"--binkd-node", "2:5020/33", "2:5020/44"}, nullptr, start), 0);
  const std::string out = tree.Read("out.txt");
  EXPECT_EQ(out, "2:5020/33\tnode\n2:5020/44\tnone\n");
  EXPECT_EQ(out.find("host33"), std::string::npos);
  tree.Mkdir("plain");
  std::filesystem::copy_file(ATTACH_BINARY, tree.Path("plain/attach.exe"));
  tree.File("plain/attach.ini", "BINKD " + tree.Path("binkd/binkd.cfg") + "\n");
  ASSERT_EQ(
      Shell(kSysopA, tree.Path("plain/attach.exe") + " --binkd-node 2:5020/33 >" + tree.Path("home/a/plain")),
      0);
  EXPECT_EQ(tree.Read("home/a/plain"), "2:5020/33\tunknown\n");
  // What it reads from its input is read with the caller's ids alone, taken back for good.
  ASSERT_EQ(mkfifo(tree.Path("home/a/in").c_str(), 0600), 0);
  Own("home/a/in", kSysopA, 0600);
  const pid_t pid = Spawn(kSysopA, {"--binkd-node"}, {.input = tree.Path("home/a/in")});
  const int in = open(tree.Path("home/a/in").c_str(), O_WRONLY);
  const std::string a = std::to_string(kSysopA.uid), ag = std::to_string(kSysopA.gid);
  bool caller = false;
  for (int i = 0; i < 2000 && !caller; ++i) {
    const std::vector<std::string> status = ProcLines(pid, "status");
    caller = StatusField(status, "Uid") == a + "\t" + a + "\t" + a + "\t" + a &&
             StatusField(status, "Gid") == ag + "\t" + ag + "\t" + ag + "\t" + ag;
    if (!caller) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(caller) << "its real, effective and saved ids all the caller's while it reads";
  ASSERT_EQ(write(in, "2:5020/33\n", 10), 10);
  close(in);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tree.Read("out.txt"), "2:5020/33\tnode\n");
}

}  // namespace
}  // namespace zelkor
