#include "outbound/queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "outbound/beneath.h"
#include "outbound/flow_file.h"
#include "outbound/outbound.h"
#include "outbound/spool.h"
#include "platform/errors.h"
#include "test_support.h"

namespace zelkor {
namespace {

using namespace test;

// One listed line as "address flavour line size" (or "gone", or "hidden" when it cannot be seen).
std::string Show(const QueuedFile& f, const std::string& root) {
  std::string address = std::to_string(f.address.zone) + ":" + std::to_string(f.address.net) + "/" +
                        std::to_string(f.address.node);
  // A node's own address has point 0 and is shown without it: 2:5020/17, but 2:5020/17.3 for its
  // point 3.
  if (f.address.point != 0) address += "." + std::to_string(f.address.point);
  std::string line = f.line;
  // The tree's path differs on each run, so it becomes "R" to let the tables hold fixed text. The
  // root must not be empty: an empty string is found at 0 every time and the loop would never end.
  for (size_t at; (at = line.find(root)) != std::string::npos;) line.replace(at, root.size(), "R");
  return address + " " + FlavourName(f.flavour) + " " + line +
         (f.exists   ? " " + std::to_string(f.size)
          : f.hidden ? " hidden"
                     : " gone");
}

struct Outb {
  TempTree tree;
  Outbound out;
  Outb() {
    out.dir = tree.Path("outb");
    out.defaultZone = 2;
    out.busyWait = std::chrono::milliseconds(50);
    tree.Mkdir("outb");
    tree.File("files/a.txt", "aaa");
    tree.File("files/b.txt", "bbbbbb");
    fs::create_symlink(tree.Path("files/a.txt"), tree.Path("files/link.txt"));
  }
  std::string F(const std::string& name) const { return tree.Path("files/" + name); }
  std::vector<std::string> List(const FidoAddress* a) const {
    std::vector<std::string> shown;
    for (const QueuedFile& f : ListQueue(out, a).files) shown.push_back(Show(f, tree.Path()));
    return shown;
  }
};

// A bad address fails the test but does not stop it, because EXPECT_TRUE is not fatal; the caller
// goes on with whatever was parsed.
FidoAddress A(const std::string& text) {
  FidoAddress a;
  EXPECT_TRUE(ParseFidoAddress(text, 2, a)) << text;
  return a;
}

// Below a shared directory only names go down: "..", "." and empty names are refused, whatever
// lies behind them.
TEST(Beneath, OnlyNamesGoDown) {
  TempTree tree;
  tree.Mkdir("top/a/b");
  // This directory really exists beside "top", so "../elsewhere" is refused by rule and not
  // because nothing is there.
  tree.Mkdir("elsewhere");
  struct Case {
    std::string rel;
    bool opens;
  };
  for (const Case& c : std::vector<Case>{{"a", true},
                                         {"a/b", true},
                                         {"a/../elsewhere", false},
                                         {"../elsewhere", false},
                                         {"a/./b", false},
                                         {"a//b", false},
                                         {"..", false}}) {
    // Cleared for each case, so that an EXDEV left by the one before cannot satisfy the check
    // below.
    errno = 0;
    const DirFd d = OpenDirectoryBeneath(tree.Path("top"), c.rel, false, MakeRule{});
    EXPECT_EQ(d.Open(), c.opens) << c.rel;
    if (!c.opens) {
      // EXDEV tells a refusal by rule from a plain ENOENT: "a/../elsewhere" would lead to
      // top/elsewhere, which was never made, yet it must still fail as refused.
      EXPECT_EQ(errno, EXDEV) << c.rel;
    }
  }
}

// How many descriptors this process has open.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
  return n;
}

// A file opened beneath a directory is a regular file reached by its own name; what is not is
// refused with its own errno, never waited on (a fifo), and leaves no descriptor behind.
TEST(Beneath, OnlyARegularFileByItsOwnNameOpens) {
  TempTree tree;
  tree.File("d/a.txt", "a");
  tree.Mkdir("d/sub");
  fs::create_symlink(tree.Path("d/a.txt"), tree.Path("d/link"));
  ASSERT_EQ(mkfifo(tree.Path("d/fifo").c_str(), 0600), 0);
  const DirFd dir = OpenDirectoryBeneath(tree.Path(), "d", false, MakeRule{});
  ASSERT_TRUE(dir.Open());
  const size_t before = OpenDescriptors();
  struct Case {
    std::string name;
    int error;  // 0: opens
  };
  for (const Case& c : std::vector<Case>{{"a.txt", 0},
                                         {"", EXDEV},
                                         {".", EXDEV},
                                         {"..", EXDEV},
                                         {"sub/../a.txt", EXDEV},
                                         {"link", ELOOP},
                                         {"fifo", EINVAL},
                                         {"sub", EINVAL},
                                         {"missing", ENOENT}}) {
    errno = 0;
    const int fd = OpenRegularAt(dir.Get(), c.name, O_RDONLY);
    EXPECT_EQ(fd >= 0, c.error == 0) << c.name;
    if (fd >= 0) {
      char b = 0;
      EXPECT_EQ(read(fd, &b, 1), 1);
      EXPECT_EQ(b, 'a');
      close(fd);
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(errno, c.error) << c.name;
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.name;
  }
  // The names in it, without "." and "..", and nothing from what is no directory.
  std::vector<std::string> names = EntriesOf(dir.Get());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "fifo", "link", "sub"}));
  const int file = OpenRegularAt(dir.Get(), "a.txt", O_RDONLY);
  EXPECT_EQ(EntriesOf(file), std::vector<std::string>{});
  close(file);
  EXPECT_EQ(OpenDescriptors(), before);
}

// Directories made on the way down get the rule's mode whatever the umask, the parent's
// set-group-id bit kept, and a group not the rule's only the others' bits; a link or a file on
// the way is refused as such, and each step leaves no descriptor open, the one it starts from
// included.
TEST(Beneath, DirectoriesAreMadeByTheRuleAndNothingIsLeftOpen) {
  TempTree tree;
  tree.Mkdir("top");
  ASSERT_EQ(chmod(tree.Path("top").c_str(), 02755), 0);
  tree.File("top/file", "");
  fs::create_symlink(tree.Path("top"), tree.Path("top/link"));
  const DirFd top = OpenDirectoryBeneath(tree.Path("top"), "", false, MakeRule{});
  ASSERT_TRUE(top.Open());
  const size_t before = OpenDescriptors();
  const mode_t mask = umask(077);
  {
    const DirFd made = OpenDirectoryAt(top.Get(), "a/b", true, MakeRule{0775, static_cast<gid_t>(-1)});
    ASSERT_TRUE(made.Open());
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  {
    struct stat st {};
    const DirFd other = OpenDirectoryAt(top.Get(), "c", true, MakeRule{0751, getgid() + 1});
    ASSERT_TRUE(other.Open());
    fstat(other.Get(), &st);
    EXPECT_EQ(st.st_mode & 07777, 02711u) << "a group not the rule's: the others' bits";
  }
  umask(mask);
  struct stat st {};
  stat(tree.Path("top/a/b").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 02775u);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(OpenDirectoryAt(top.Get(), "a/b", false, MakeRule{}).Open());
  errno = ENOENT;  // left by an earlier call: what is there is opened once all the same
  EXPECT_TRUE(OpenDirectoryAt(top.Get(), "a/b", true, MakeRule{}).Open());
  EXPECT_EQ(OpenDescriptors(), before);
  // Where nothing can be made (the directory was removed meanwhile): refused, with why.
  tree.Mkdir("top/removed");
  {
    const DirFd removed = OpenDirectoryAt(top.Get(), "removed", false, MakeRule{});
    ASSERT_EQ(rmdir(tree.Path("top/removed").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(OpenDirectoryAt(removed.Get(), "x/y", true, MakeRule{}).Open());
    EXPECT_EQ(errno, ENOENT);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(fcntl(top.Get(), F_GETFD) >= 0) << "the directory it starts from stays open";
  struct Case {
    std::string rel;
    int error;
    bool named;  // said to be a link or a file where a directory belongs
  };
  for (const Case& c : std::vector<Case>{{"link", ENOTDIR, true},
                                         {"link/a", ENOTDIR, true},
                                         {"file/x", ENOTDIR, true},
                                         {"a/../a", EXDEV, false}}) {
    errno = 0;
    EXPECT_FALSE(OpenDirectoryAt(top.Get(), c.rel, true, MakeRule{}).Open()) << c.rel;
    EXPECT_EQ(errno, c.error) << c.rel;
    EXPECT_EQ(WhereADirectoryBelongs(std::error_code(c.error, std::generic_category())).empty(), !c.named)
        << c.rel;
    EXPECT_EQ(OpenDescriptors(), before) << c.rel;
  }
  errno = 0;
  EXPECT_FALSE(OpenDirectoryAt(top.Get(), "missing", false, MakeRule{}).Open());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(tree.Path("top/missing")));
  EXPECT_TRUE(WhereADirectoryBelongs(std::error_code(ENOENT, std::generic_category())).empty());
  EXPECT_FALSE(OpenDirectoryBeneath(tree.Path("none"), "a", false, MakeRule{}).Open());
  // A descriptor moved keeps the directory open once, and closes it once.
  DirFd moved = OpenDirectoryAt(top.Get(), "a", false, MakeRule{});
  const int fd = moved.Get();
  DirFd to = OpenDirectoryAt(top.Get(), "c", false, MakeRule{});
  to = std::move(moved);
  EXPECT_EQ(to.Get(), fd);
  EXPECT_FALSE(moved.Open());
  DirFd* same = &to;
  to = std::move(*same);
  EXPECT_EQ(to.Get(), fd) << "moved onto itself it stays";
  EXPECT_EQ(OpenDescriptors(), before + 1);
}

// Descriptor 0 is a descriptor like any other: where standard input is closed, the first one
// opened is 0, and it opens, reads and closes as the others do.
TEST(Beneath, DescriptorZeroIsADescriptor) {
  TempTree tree;
  tree.File("d/a.txt", "a");
  const int saved = fcntl(0, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved, 0);
  const DirFd root = OpenDirectoryBeneath(tree.Path(), "", false, MakeRule{});
  const int same = open(tree.Path("d/a.txt").c_str(), O_RDONLY | O_CLOEXEC);
  close(0);
  bool zeroClosed = false, zeroClosedOnMove = false;
  {
    const DirFd top(open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY));  // 0
  }
  zeroClosed = fcntl(0, F_GETFD) < 0;
  {
    DirFd top(open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY));  // 0
    DirFd other = OpenDirectoryAt(top.Get(), "", false, MakeRule{});
    top = std::move(other);
    zeroClosedOnMove = fcntl(0, F_GETFD) < 0;
  }
  const DirFd d = OpenDirectoryAt(root.Get(), "d", false, MakeRule{});  // by way of a copy that is 0
  const std::vector<std::string> names = EntriesOf(d.Get());
  const int file = OpenRegularAt(d.Get(), "a.txt", O_RDONLY);
  char b = 0;
  const ssize_t n = file >= 0 ? read(file, &b, 1) : -1;
  if (file >= 0) close(file);
  const bool compared = SameContent(d.Get(), "a.txt", same);  // opened as 0
  const bool zeroClosedAfterComparing = fcntl(0, F_GETFD) < 0;
  close(same);
  dup2(saved, 0);
  close(saved);
  EXPECT_TRUE(zeroClosedOnMove) << "a DirFd of 0 given another closes it";
  EXPECT_TRUE(zeroClosed) << "a DirFd of 0 closes it";
  EXPECT_TRUE(d.Open());
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(file, 0);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(compared);
  EXPECT_TRUE(zeroClosedAfterComparing);
}

// A flow file read a line at a time: numbered from 1 with each line's offset, as far as the reader
// wants; a read that fails is said, whatever errno held before.
TEST(FlowFile, ReadALineAtATimeAsFarAsWanted) {
  TempTree tree;
  tree.File("a.flo", "^/f/a\n~/f/b\n#/f/c\n/f/d");
  const int fd = open(tree.Path("a.flo").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::vector<std::string> seen;
  errno = EINTR;  // left by something before: no reason to read again
  EXPECT_TRUE(ForEachFlowLine(fd, [&](const FlowLine& l) {
    seen.push_back(std::to_string(l.number) + "@" + std::to_string(l.offset) + " " +
                   (l.queued ? std::string(1, l.action ? l.action : '-') : "~") + " " + std::string(l.path));
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"1@0 ^ /f/a", "2@6 ~ ~/f/b", "3@12 # /f/c", "4@18 - /f/d"}));
  int calls = 0;
  EXPECT_TRUE(ForEachFlowLine(fd, [&](const FlowLine&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2) << "no line after the one that said stop";
  close(fd);
  const int dir = open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(ForEachFlowLine(dir, [](const FlowLine&) { return true; }));
  close(dir);
}

// A copy made unnamed (or under a name of its own) is put in place under its name, over one there
// already; a copy is the same as a file only when every byte is, neither one longer.
TEST(Spool, ACopyIsPutInPlaceUnderItsNameAndComparedWhole) {
  TempTree tree;
  tree.Mkdir("d");
  const int dir = open(tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const size_t before = OpenDescriptors();
  const auto unnamed = [&](const std::string& text) {
    const int fd = openat(dir, ".", O_TMPFILE | O_RDWR, 0600);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return fd;
  };
  int out = unnamed("first");
  ASSERT_GE(out, 0) << "a file system with unnamed files";
  EXPECT_TRUE(LinkCopy(dir, out, "", "a.bin"));
  close(out);
  out = unnamed("second");
  EXPECT_TRUE(LinkCopy(dir, out, "", "a.bin")) << "over the one there";
  close(out);
  EXPECT_EQ(tree.Read("d/a.bin"), "second");
  tree.File("d/.attach-copy.1", "named");
  out = open(tree.Path("d/.attach-copy.1").c_str(), O_RDWR);
  EXPECT_TRUE(LinkCopy(dir, out, ".attach-copy.1", "a.bin"));
  EXPECT_FALSE(tree.Exists("d/.attach-copy.1"));
  EXPECT_EQ(tree.Read("d/a.bin"), "named");
  EXPECT_FALSE(LinkCopy(dir, out, ".attach-copy.1", "b.bin")) << "its name is gone";
  close(out);
  tree.Mkdir("d/sub");
  out = unnamed("third");
  EXPECT_FALSE(LinkCopy(dir, out, "", "sub")) << "a directory in its place stays";
  close(out);

  const std::string big(70000, 'x');  // more than one read's worth
  tree.File("d/big", big);
  struct Case {
    std::string other;
    bool same;
  };
  for (const Case& c : std::vector<Case>{{big, true},
                                         {big.substr(0, 69999) + "y", false},
                                         {big + "x", false},
                                         {big.substr(0, 69999), false},
                                         {big.substr(0, 65536), false},
                                         {"", false}}) {
    tree.File("other", c.other);
    const int fd = open(tree.Path("other").c_str(), O_RDONLY);
    EXPECT_EQ(SameContent(dir, "big", fd), c.same) << c.other.size();
    close(fd);
  }
  tree.File("d/one", "x");  // one byte: the read that ends the file comes after it
  tree.File("other", "x");
  const int one = open(tree.Path("other").c_str(), O_RDONLY);
  EXPECT_TRUE(SameContent(dir, "one", one));
  close(one);
  tree.File("d/empty", "");
  tree.File("other", "");
  const int fd = open(tree.Path("other").c_str(), O_RDONLY);
  EXPECT_TRUE(SameContent(dir, "empty", fd));
  EXPECT_FALSE(SameContent(dir, "missing", fd));
  close(fd);
  EXPECT_EQ(OpenDescriptors(), before);
  close(dir);
}

// A user's copies count with their apparent sizes, nothing else in his folder does; the refusal
// names the figures in the unit that reads best.
TEST(Spool, AUsersCopiesAreCountedAndTheLimitSaysHowMuch) {
  TempTree tree;
  Outbound out{tree.Path("outb"), 2};
  out.spool = tree.Path("spool");
  tree.Mkdir("outb");
  tree.Mkdir("spool");
  UserSpool spool;
  std::string message;
  ASSERT_EQ(spool.Open(out, 1000, message), AttachError::kNone) << message;
  tree.File("spool/1000/2.5020.17.0/a.bin", std::string(1000, 'a'));
  tree.File("spool/1000/2.5020.17.0/sub/deep.bin", std::string(5000, 'd'));  // no copy of attach.exe's
  fs::create_symlink(tree.Path("spool/1000/2.5020.17.0/sub/deep.bin"), tree.Path("spool/1000/2.5020.17.0/l"));
  tree.File("spool/1000/2.5020.18.0/b.bin", std::string(24, 'b'));
  tree.File("spool/1000/stray", std::string(3000, 's'));  // not a node's folder
  EXPECT_EQ(spool.Bytes(), 1024u);
  struct Case {
    uint64_t size, limit;
    std::string says;  // empty: room enough
  };
  for (const Case& c : std::vector<Case>{
           {1000, 2024, ""},
           {1001, 2024,
            "(1001 байт) в спул: ваших копий там уже 1.0 КиБ, а у каждого пользователя может ждать 2.0 КиБ"},
           {uint64_t{1} << 52, 9728,
            "(4096 ТиБ) в спул: ваших копий там уже 1.0 КиБ, а у каждого пользователя может ждать 9.5 КиБ"},
           {uint64_t{12} << 30, uint64_t{15} << 29,
            "(12 ГиБ) в спул: ваших копий там уже 1.0 КиБ, а у каждого пользователя может ждать 7.5 ГиБ"},
       }) {
    out.limits.userBytes = c.limit;
    struct stat file {};
    file.st_size = static_cast<off_t>(c.size);
    message.clear();
    EXPECT_EQ(CheckSpoolRoom(spool, file, 0, out, "/f", message),
              c.says.empty() ? AttachError::kNone : AttachError::kWriteFailed);
    if (c.says.empty())
      EXPECT_EQ(message, "");
    else
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
  // Tidied: empty node folders go, and the user's own folder with them when asked and empty.
  spool.Tidy(true);
  EXPECT_TRUE(tree.Exists("spool/1000/2.5020.17.0/a.bin"));
  UserSpool other;
  ASSERT_EQ(other.Open(out, 1001, message), AttachError::kNone) << message;
  tree.Mkdir("spool/1001/2.5020.17.0");
  other.Tidy(false);
  EXPECT_FALSE(tree.Exists("spool/1001/2.5020.17.0"));
  EXPECT_TRUE(tree.Exists("spool/1001"));
  other.Tidy(true);
  EXPECT_FALSE(tree.Exists("spool/1001"));
}

// Runs steps in a child with rules installed; the child's exit code (steps' failing number, 0).
int InChild(const std::vector<Refused>& rules, const std::function<int()>& steps) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);  // a copy that never ends fails the test
    _exit(RefuseCalls(rules) ? steps() : 99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A directory the C library cannot take as a stream (fdopendir refused: the kernel's answer to
// its F_GETFL) gives no names and leaves no descriptor behind.
TEST(Beneath, EntriesOfADirectoryTheLibraryRefusesLeaveNothingOpen) {
  TempTree tree;
  tree.File("d/a.txt", "a");
  const DirFd dir = OpenDirectoryBeneath(tree.Path(), "d", false, MakeRule{});
  ASSERT_TRUE(dir.Open());
  // Counted by F_GETFD, which the filter lets through (the C library reads /proc/self/fd with the
  // F_GETFL it refuses).
  const auto open = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(InChild({{.syscall = SYS_fcntl, .a1 = F_GETFL, .error = ENOMEM}},
                    [&] {
                      const int before = open();
                      if (!EntriesOf(dir.Get()).empty()) return 1;
                      return open() == before ? 0 : 2;
                    }),
            0);
}

// Where the file system has no unnamed files, the copy is made under a name of its own (one a dead
// process of the same pid left is removed first), renamed into place, and removed when the copy
// fails; any other refusal of the unnamed file is the copy's failure.
TEST(Spool, WithoutUnnamedFilesTheCopyHasATemporaryName) {
  struct Case {
    int error;
    bool named;  // a named copy follows; else the copy fails with error
  };
  for (const Case& c :
       std::vector<Case>{{EOPNOTSUPP, true}, {EISDIR, true}, {EINVAL, true}, {EACCES, false}}) {
    TempTree tree;
    tree.File("file.bin", "the file's bytes");
    tree.Mkdir("d");
    const int step =
        InChild({{.syscall = SYS_openat, .a2 = O_TMPFILE | O_RDWR | O_CLOEXEC, .error = c.error}}, [&] {
          const int dir = open(tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          const int from = open(tree.Path("file.bin").c_str(), O_RDONLY | O_CLOEXEC);
          const std::string own = ".attach-copy." + std::to_string(getpid());
          tree.File("d/" + own, "a dead process's");
          std::string temp, why;
          const auto room = [](uint64_t, std::string&) { return true; };
          int out = CopyInto(dir, from, 0640, static_cast<gid_t>(-1), temp, why, room);
          if (!c.named)
            return out < 0 && why == ErrorText(std::make_error_code(static_cast<std::errc>(c.error))) ? 0 : 1;
          if (out < 0 || temp != own) return 2;
          if (!LinkCopy(dir, out, temp, "a.bin") || tree.Read("d/a.bin") != "the file's bytes") return 3;
          if (tree.Exists("d/" + own)) return 4;
          close(out);
          // Refused for want of room: the named file goes with the copy.
          out = CopyInto(dir, from, 0640, static_cast<gid_t>(-1), temp, why, [](uint64_t, std::string& full) {
            full = "full";
            return false;
          });
          return out < 0 && why == "full" && temp.empty() && !tree.Exists("d/" + own) ? 0 : 5;
        });
    EXPECT_EQ(step, 0) << c.error << ": the step that failed";
  }
}

// Where the kernel will not copy between the files (another file system, none of its own), the
// bytes are read and written instead, holes kept; a read that fails fails the copy, past the size
// the file gives too (procfs gives 0); a file of procfs is copied whole.
TEST(Spool, ACopyTheKernelWillNotMakeIsReadAndWritten) {
  TempTree tree;
  std::string sparse = "head" + std::string(200000, '\0') + "tail";
  tree.Mkdir("d");
  {
    const int fd = open(tree.Path("sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "tail", 4, 200004), 4);
    ASSERT_EQ(ftruncate(fd, 300000), 0);  // a hole at its end too
    close(fd);
    sparse.resize(300000);
  }
  tree.File("empty.bin", "");
  const auto copy = [&](const std::string& path, const std::string& expected, const std::string& why) {
    const int dir = open(tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string temp, said;
    const int out = CopyInto(dir, from, 0600, static_cast<gid_t>(-1), temp, said,
                             [](uint64_t, std::string&) { return true; });
    if (!why.empty()) return out < 0 && said == why ? 0 : 10;
    if (out < 0) return 11;
    std::string got(static_cast<size_t>(lseek(out, 0, SEEK_END)), '\0');
    if (pread(out, got.data(), got.size(), 0) != static_cast<ssize_t>(got.size())) return 12;
    if (expected == "procfs")
      return got.find("Name:") == 0 && got.find("\nPid:") != std::string::npos ? 0 : 13;
    return got == expected ? 0 : 14;
  };
  const std::string io = ErrorText(std::make_error_code(std::errc::io_error));
  for (const int error : {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP}) {
    EXPECT_EQ(
        InChild({{.syscall = SYS_ioctl, .error = ENOTTY}, {.syscall = SYS_copy_file_range, .error = error}},
                [&] { return copy(tree.Path("sparse.bin"), sparse, ""); }),
        0)
        << error;
  }
  EXPECT_EQ(InChild({{.syscall = SYS_ioctl, .error = ENOTTY}, {.syscall = SYS_copy_file_range, .error = EIO}},
                    [&] { return copy(tree.Path("sparse.bin"), "", io); }),
            0);
  EXPECT_EQ(InChild({{.syscall = SYS_ioctl, .error = ENOTTY}, {.syscall = SYS_pread64, .error = EIO}},
                    [&] { return copy(tree.Path("empty.bin"), "", io); }),
            0)
      << "past the size";
  EXPECT_EQ(InChild({{.syscall = SYS_ioctl, .error = ENOTTY}},
                    [&] { return copy("/proc/self/status", "procfs", ""); }),
            0);
}

// Whose a "^" line is, by its path: the uid folder of a copy at SPOOL/UID/NODE/NAME, nobody's
// for any other path.
TEST(Queue, ASpoolCopysOwnerIsTheUidFolderOfACopyInItsPlaceOnly) {
  struct Case {
    std::string path, owner;
  };
  // The uid must be all digits and exactly two names must follow it. The spool has to match as a
  // whole directory name, so "/s1000/..." is not below "/s".
  for (const Case& c : std::vector<Case>{
           {"/s/1000/2.5020.17.0/a.bin", "1000"},
           {"/s/4294967295/2.5020.17.0/a.bin", "4294967295"},
           {"/s/12345678901/2.5020.17.0/a.bin", ""},  // no uid has 11 digits
           {"/s/1x/2.5020.17.0/a.bin", ""},
           {"/s//2.5020.17.0/a.bin", ""},
           {"/s/1000/a.bin", ""},
           {"/s/1000/2.5020.17.0/deeper/a.bin", ""},
           {"/s/1000/../../etc/shadow", ""},
           {"/s/1000/./a.bin", ""},
           {"/s/1000/2.5020.17.0/..", ""},
           {"/s1000/2.5020.17.0/a.bin", ""},
           {"/other/1000/2.5020.17.0/a.bin", ""},
       })
    EXPECT_EQ(SpoolCopyOwner("/s", c.path), c.owner) << c.path;
  // With an empty prefix this path would have just the shape of a copy, uid 1000, node and name,
  // so an unset spool has to be ruled out by itself.
  EXPECT_EQ(SpoolCopyOwner("", "/1000/n/a"), "") << "no spool, no copies";
}

TEST(Queue, ListsEveryStateAsBinkdReadsIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>>
        files;            // outbound-relative path, content ("R" for the tree)
    std::string address;  // "" for every node
    std::vector<std::string> listed;
    std::string locked;  // a directory of the tree, holding x.txt, that only root may search (listed as
                         // another user)
  };
  for (const Case& c : std::vector<Case>{
           {"empty outbound", {}, "2:5020/17", {}},
           {"empty outbound, every node", {}, "", {}},
           {"every flavour, in binkd's order",
            {{"139c0011.hlo", "R/files/a.txt\n"},
             {"139c0011.flo", "R/files/a.txt\n"},
             {"139c0011.dlo", "R/files/a.txt\n"},
             {"139c0011.CLO", "R/files/a.txt\n"},
             {"139c0011.ilo", "R/files/b.txt\n"}},
            "2:5020/17",
            {"2:5020/17 immediate R/files/b.txt 6", "2:5020/17 crash R/files/a.txt 3",
             "2:5020/17 direct R/files/a.txt 3", "2:5020/17 normal R/files/a.txt 3",
             "2:5020/17 hold R/files/a.txt 3"}},
           {"prefixes, sent and empty lines, CR LF",
            {{"139c0011.flo",
              "^R/files/a.txt\r\n#R/files/b.txt\r\n~R/files/a.txt\r\n\r\n  \r\nR/files/b.txt  \r\n"}},
            "2:5020/17",
            {"2:5020/17 normal ^R/files/a.txt 3", "2:5020/17 normal #R/files/b.txt 6",
             "2:5020/17 normal R/files/b.txt 6"}},
           {"a missing file, and no last line end",
            {{"139c0011.flo", "R/files/gone.txt\nR/files/a.txt"}},
            "2:5020/17",
            {"2:5020/17 normal R/files/gone.txt gone", "2:5020/17 normal R/files/a.txt 3"}},
           {"a point, its boss and another node",
            {{"139c0011.pnt/00000003.flo", "R/files/a.txt\n"},
             {"139c0011.flo", "R/files/b.txt\n"},
             {"139c0012.hlo", "R/files/a.txt\n"}},
            "2:5020/17.3",
            {"2:5020/17.3 normal R/files/a.txt 3"}},
           {"a node's own lines, not its points' (a point 0 among them)",
            {{"139c0011.pnt/00000000.flo", "R/files/a.txt\n"}, {"139c0011.flo", "R/files/b.txt\n"}},
            "2:5020/17",
            {"2:5020/17 normal R/files/b.txt 6"}},
           {"another zone",
            {{"../outb.001/00010002.ilo", "R/files/a.txt\n"}, {"00010002.flo", "R/files/b.txt\n"}},
            "1:1/2",
            {"1:1/2 immediate R/files/a.txt 3"}},
           {"every node: zones, points, nodes",
            {{"../outb.001/00010002.ilo", "R/files/a.txt\n"},
             {"139c0011.pnt/00000003.flo", "R/files/a.txt\n"},
             {"139c0011.flo", "R/files/b.txt\n"},
             {"139c0012.hlo", "R/files/a.txt\n"},
             {"not-a-flow.flo", "R/files/a.txt\n"},
             {"139c0013.bsy", ""}},
            "",
            {"1:1/2 immediate R/files/a.txt 3", "2:5020/17 normal R/files/b.txt 6",
             "2:5020/17.3 normal R/files/a.txt 3", "2:5020/18 hold R/files/a.txt 3"}},
           {"names binkd does not read, and names in either case in a fixed order",
            {{"139C0011.FLO", "R/files/b.txt\n"},
             {"139c0011.flo", "R/files/a.txt\n"},
             {"139c001a.hlo", "R/files/a.txt\n"},
             {"139c001g.hlo", "R/files/a.txt\n"},
             {"139c0011.flo~", "R/files/a.txt\n"},
             {"../outb.001x/00010002.flo", "R/files/a.txt\n"}},
            "",
            {"2:5020/17 normal R/files/b.txt 6", "2:5020/17 normal R/files/a.txt 3",
             "2:5020/26 hold R/files/a.txt 3"}},
           {"a link is the file it leads to, a directory no file",
            {{"139c0011.flo", "R/files/link.txt\nR/files\n"}},
            "2:5020/17",
            {"2:5020/17 normal R/files/link.txt 3", "2:5020/17 normal R/files gone"}},
           {"a file that cannot be seen is not said to be gone",
            {{"139c0011.flo", "R/locked/x.txt\nR/files/gone.txt\n"}},
            "2:5020/17",
            {"2:5020/17 normal R/locked/x.txt hidden", "2:5020/17 normal R/files/gone.txt gone"},
            "locked"},
       }) {
    Outb o;
    for (const auto& [rel, content] : c.files) {
      std::string text = content;
      // Searched on after each path put in: the temporary directory's own name may end in 'R'.
      for (size_t at = 0; (at = text.find("R/", at)) != std::string::npos; at += o.tree.Path().size())
        text.replace(at, 1, o.tree.Path());
      o.tree.File("outb/" + rel, text);
    }
    const FidoAddress a = c.address.empty() ? FidoAddress{} : A(c.address);
    const FidoAddress* only = c.address.empty() ? nullptr : &a;
    if (c.locked.empty()) {
      EXPECT_EQ(o.List(only), c.listed) << c.name;
      continue;
    }
    // Listed by an ordinary user: a directory of mode 0 stops everyone but root.
    o.tree.File(c.locked + "/x.txt", "x");
    chmod(o.tree.Path().c_str(), 0755);
    chmod(o.tree.Path(c.locked).c_str(), 0);
    EXPECT_TRUE(AsOrdinaryUser([&] { return o.List(only) == c.listed; })) << c.name;
  }
}

// Only where attach.exe has the mailer's identity does a user other than the mailer and root see
// others' lines counted, not whole: without it the flow files are his to read anyway.
TEST(Queue, OnlyWithTheMailersIdentityAreOthersLinesCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the outbound to another user";
  Outb o;
  const uid_t mailer = 61900, user = 61101;
  ASSERT_EQ(chown(o.out.dir.c_str(), mailer, mailer), 0);
  struct Case {
    bool mailersIdentity;
    uid_t uid;
    bool seesAll;
  };
  for (const Case& c :
       std::vector<Case>{{false, user, true}, {true, user, false}, {true, 0, true}, {true, mailer, true}}) {
    o.out.mailersIdentity = c.mailersIdentity;
    const QueueViewer v = ViewerOf(o.out, c.uid);
    EXPECT_EQ(v.seesAll, c.seesAll) << c.mailersIdentity << " " << c.uid;
    EXPECT_EQ(v.mailer, mailer);
    EXPECT_EQ(v.uid, c.uid);
  }
  // Counted per node: flavours of one node join, the same net and node in another zone does not.
  o.tree.File("outb/139c0012.flo", o.F("a.txt") + "\n");
  o.tree.File("outb/139c0012.hlo", o.F("b.txt") + "\n");
  o.tree.File("outb.003/139c0012.flo", o.F("a.txt") + "\n" + o.F("b.txt") + "\n");
  const QueueListing listing = ListQueue(o.out, nullptr, {.uid = user, .mailer = mailer, .seesAll = false});
  EXPECT_TRUE(listing.files.empty());
  std::vector<std::string> counted;
  for (const OthersLines& l : listing.others)
    counted.push_back(FidoAddressText(l.address) + " " + std::to_string(l.count));
  EXPECT_EQ(counted, (std::vector<std::string>{"2:5020/18 2", "3:5020/18 2"}));
}

TEST(Queue, AnotherDomainsOutboundIsItsOwn) {
  Outb o;
  o.tree.File("outb/139c0011.flo", o.F("a.txt") + "\n");
  o.tree.File("fidonet2/00010001.flo", o.F("b.txt") + "\n");
  // In this outbound the plain directory stands for zone 7, so 00010001.flo is read as 7:1/1. The
  // file put into "outb" must not show up here.
  Outbound other{o.tree.Path("fidonet2"), 7};
  const FidoAddress a = A("7:1/1");
  ASSERT_EQ(ListQueue(other, &a).files.size(), 1u);
  EXPECT_EQ(ListQueue(other, nullptr).files.size(), 1u);
  // 6 bytes is b.txt alone; had the other outbound leaked in, the total would be 9.
  EXPECT_EQ(ListQueue(other, nullptr).TotalBytes(), 6u);
}

// A user who is neither root nor the outbound's owner takes out only his own lines: another's, or
// one whose owner cannot be known, stays, and he is told whose it is not.
TEST(Queue, AnothersLineIsLeftAndSaidSo) {
  Outb o;
  const std::string flow = o.F("a.txt") + "\n" + o.F("gone.txt") + "\n";
  o.tree.File("outb/139c0011.flo", flow);
  const FidoAddress a = A("2:5020/17");
  const QueueListing listing = ListQueue(o.out, &a);
  ASSERT_EQ(listing.files.size(), 2u);
  for (const auto& [index, says] : std::vector<std::pair<size_t, std::string>>{
           {0, "поставлен не вами: убирают его только владелец, мейлер и root; ничего не изменено"},
           {1, "поставлен не вами (кем - не узнать)"},
       }) {
    std::string message, report;
    EXPECT_EQ(RemoveQueued(listing.files[index], o.out, message, report, geteuid() + 1),
              AttachError::kBadPath);
    EXPECT_NE(message.find(listing.files[index].line + " в " + o.tree.Path("outb/139c0011.flo") + " " + says),
              std::string::npos)
        << message;
  }
  EXPECT_EQ(o.tree.Read("outb/139c0011.flo"), flow);
}

TEST(Queue, RemovesOneLineAllOrNothing) {
  struct Case {
    const char* name;
    std::string before;  // "A" and "B" stand for the two files' paths
    int take;            // index in the listing
    std::string after;   // "-" when the flow file is gone
  };
  for (const Case& c : std::vector<Case>{
           // Marked in place as binkd marks a line sent: its first byte becomes '~' ("a": A without
           // its first byte).
           {"the middle line", "A\n^B\nA\n", 1, "A\n~B\nA\n"},
           {"the same path twice: the listed one", "A\nB\nA\n", 2, "A\nB\n~a\n"},
           {"the same path twice: the first listed", "A\nB\nA\n", 0, "~a\nB\nA\n"},
           {"the last line without its end", "A\nB", 1, "A\n~b"},
           {"CR LF kept", "A\r\nB\r\n", 0, "~a\r\nB\r\n"},
           {"the only line", "A\n", 0, "-"},
           {"only sent lines left", "~A\nB\n\n", 0, "-"},
       }) {
    Outb o;
    auto expand = [&o](std::string s) {
      std::string out;
      for (char ch : s)
        out += ch == 'A'   ? o.F("a.txt")
               : ch == 'B' ? o.F("b.txt")
               : ch == 'a' ? o.F("a.txt").substr(1)
               : ch == 'b' ? o.F("b.txt").substr(1)
                           : std::string(1, ch);
      return out;
    };
    o.tree.File("outb/139c0011.flo", expand(c.before));
    chmod(o.tree.Path("outb/139c0011.flo").c_str(), 0664);
    const FidoAddress a = A("2:5020/17");
    const QueueListing listing = ListQueue(o.out, &a);
    ASSERT_GT(listing.files.size(), static_cast<size_t>(c.take)) << c.name;
    std::string message, report;
    EXPECT_EQ(RemoveQueued(listing.files[static_cast<size_t>(c.take)], o.out, message, report),
              AttachError::kNone)
        << c.name << ": " << message;
    if (c.after == "-") {
      EXPECT_FALSE(o.tree.Exists("outb/139c0011.flo")) << c.name;
    } else {
      EXPECT_EQ(o.tree.Read("outb/139c0011.flo"), expand(c.after)) << c.name;
      struct stat st {};
      stat(o.tree.Path("outb/139c0011.flo").c_str(), &st);
      EXPECT_EQ(st.st_mode & 07777, 0664u) << c.name;
    }
    EXPECT_FALSE(o.tree.Exists("outb/139c0011.bsy")) << c.name;
  }
}

// A copy's line taken out takes the copy with it, then its node's folder and its user's once they
// are empty; what a line names outside the spool, or a line not a copy's, stays where it is.
TEST(Queue, ACopysLineTakenOutTakesTheCopyAndWhatIsLeftEmpty) {
  Outb o;
  o.out.spool = o.tree.Path("spool");
  const std::string node = "spool/1000/2.5020.17.0/", copyA = node + "a.txt", copyB = node + "b.txt";
  o.tree.File(copyA, "a");
  o.tree.File(copyB, "b");
  o.tree.File("spool/1000/2.5020.18.0/c.txt", "c");
  o.tree.File("spool/1001/2.5020.17.0/a.txt", "another's");
  o.tree.File("outb/139c0011.flo", "^" + o.tree.Path(copyA) + "\n^" + o.tree.Path(copyB) + "\n^" +
                                       o.F("a.txt") + "\n#" + o.tree.Path("spool/1001/2.5020.17.0/a.txt") +
                                       "\n");
  o.tree.File("outb/139c0012.flo", "^" + o.tree.Path("spool/1000/2.5020.18.0/c.txt") + "\n");
  const auto take = [&](const std::string& address, size_t index) {
    const FidoAddress a = A(address);
    const QueueListing listing = ListQueue(o.out, &a);
    ASSERT_GT(listing.files.size(), index);
    std::string message, report;
    EXPECT_EQ(RemoveQueued(listing.files[index], o.out, message, report), AttachError::kNone) << message;
  };
  take("2:5020/17", 0);
  EXPECT_FALSE(o.tree.Exists(copyA));
  EXPECT_TRUE(o.tree.Exists(copyB)) << "the other copy of the node";
  take("2:5020/17", 0);  // b: a line taken out is listed no more
  EXPECT_FALSE(o.tree.Exists(node)) << "the node's folder, empty";
  EXPECT_TRUE(o.tree.Exists("spool/1000/2.5020.18.0/c.txt")) << "the user's other node";
  take("2:5020/17", 0);  // a '^' line outside the spool: the file stays
  EXPECT_EQ(o.tree.Read("files/a.txt"), "aaa");
  take("2:5020/17", 0);  // a '#' line: not a copy of attach.exe's
  EXPECT_TRUE(o.tree.Exists("spool/1001/2.5020.17.0/a.txt"));
  // Without the user's folder lock (a send of his holds it) his copy stays, its line taken out.
  o.tree.File("outb/139c0013.flo", "^" + o.tree.Path("spool/1000/2.5020.19.0/d.txt") + "\n");
  o.tree.File("spool/1000/2.5020.19.0/d.txt", "d");
  EXPECT_EQ(InChild({{.syscall = SYS_flock, .a1 = LOCK_EX, .error = EINTR}},
                    [&] {
                      const FidoAddress a = A("2:5020/19");
                      std::string message, report;
                      return RemoveQueued(ListQueue(o.out, &a).files.at(0), o.out, message, report) ==
                                     AttachError::kNone
                                 ? 0
                                 : 1;
                    }),
            0);
  EXPECT_FALSE(o.tree.Exists("outb/139c0013.flo"));
  EXPECT_TRUE(o.tree.Exists("spool/1000/2.5020.19.0/d.txt"));
  std::filesystem::remove_all(o.tree.Path("spool/1000/2.5020.19.0"));
  take("2:5020/18", 0);
  EXPECT_FALSE(o.tree.Exists("spool/1000")) << "the user's folder, empty";
  EXPECT_TRUE(o.tree.Exists("spool/1001"));
}

TEST(Queue, ALineMovedIsFoundAndOneGoneIsSaid) {
  Outb o;
  o.tree.File("outb/139c0011.flo", o.F("a.txt") + "\n" + o.F("b.txt") + "\n");
  const FidoAddress a = A("2:5020/17");
  const QueueListing listing = ListQueue(o.out, &a);
  ASSERT_EQ(listing.files.size(), 2u);
  // binkd sent a.txt meanwhile and marked its line; another attach added a line in front.
  o.tree.File("outb/139c0011.flo", o.F("c.txt") + "\n~" + o.F("a.txt") + "\n" + o.F("b.txt") + "\n");
  std::string message, report;
  EXPECT_EQ(RemoveQueued(listing.files[1], o.out, message, report), AttachError::kNone) << message;
  const std::string after = o.F("c.txt") + "\n~" + o.F("a.txt") + "\n~" + o.F("b.txt").substr(1) + "\n";
  EXPECT_EQ(o.tree.Read("outb/139c0011.flo"), after);
  EXPECT_EQ(RemoveQueued(listing.files[0], o.out, message, report), AttachError::kWriteFailed);
  EXPECT_NE(message.find("больше нет в"), std::string::npos) << message;
  EXPECT_EQ(o.tree.Read("outb/139c0011.flo"), after);
}

TEST(Queue, ABusyNodeIsReportedAndLeftAlone) {
  Outb o;
  o.tree.File("outb/139c0011.flo", o.F("a.txt") + "\n");
  o.tree.File("outb/139c0011.bsy", std::to_string(getpid()) + "\n");  // a live holder's
  const FidoAddress a = A("2:5020/17");
  const QueueListing listing = ListQueue(o.out, &a);
  ASSERT_EQ(listing.files.size(), 1u);
  std::string message, report;
  EXPECT_EQ(RemoveQueued(listing.files[0], o.out, message, report), AttachError::kBusy);
  EXPECT_NE(message.find("узел занят: стоит " + o.tree.Path("outb/139c0011.bsy")), std::string::npos)
      << message;
  EXPECT_EQ(o.tree.Read("outb/139c0011.flo"), o.F("a.txt") + "\n");
  EXPECT_TRUE(o.tree.Exists("outb/139c0011.bsy"));
}

// One reader of a flow-file line for the listing, the once-only check and the removal: binkd reads
// a line as a C string, so it ends at a NUL, and its trailing white space goes.
TEST(Queue, AFlowLineIsReadOneWayEverywhere) {
  for (const auto& [raw, read] : std::vector<std::pair<std::string, std::string>>{
           {"/a", "/a"},
           {"/a \t\r\n", "/a"},
           {std::string("/a\0/b\n", 6), "/a"},
           {std::string("/a \0x", 5), "/a"},
           {"/a\tb\t", "/a\tb"},
           {"\v\f", ""},
           {" /a", " /a"},
       }) {
    EXPECT_EQ(FlowLineAsRead(raw), read) << raw;
    const std::vector<std::string> paths = QueuedPaths(raw);
    EXPECT_EQ(paths, read.empty() ? std::vector<std::string>{} : std::vector<std::string>{read}) << raw;
    Outb o;
    o.tree.File("outb/139c0011.flo", raw);
    const FidoAddress a = A("2:5020/17");
    const QueueListing listing = ListQueue(o.out, &a);
    ASSERT_EQ(listing.files.size(), read.empty() ? 0u : 1u) << raw;
    if (!read.empty()) {
      EXPECT_EQ(listing.files[0].line, read) << raw;
    }
  }
  // binkd takes a line with fgets into 4096 bytes: a longer one comes as pieces of 4095, each a
  // line of its own (the listing, the once-only check and --remove see what binkd sees), and a
  // piece that ends a buffer's read is whole all the same.
  const std::string longLine = "/" + std::string(5000, 'x');
  EXPECT_EQ(QueuedPaths(longLine + "\n/b\n"),
            (std::vector<std::string>{longLine.substr(0, 4095), longLine.substr(4095), "/b"}));
  Outb o;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += (i % 7 == 0 ? "~/sent/" : "/q/") + std::to_string(i) + "\n";
  o.tree.File("outb/139c0011.flo", many + longLine);
  const FidoAddress a = A("2:5020/17");
  const QueueListing listing = ListQueue(o.out, &a);
  ASSERT_EQ(listing.files.size(), 20000u - 2858u + 2u);
  EXPECT_EQ(listing.files[1].line, "/q/2");
  EXPECT_EQ(listing.files[1].offset, static_cast<off_t>(std::string("~/sent/0\n/q/1\n").size()));
  EXPECT_EQ(listing.files[listing.files.size() - 3].line, "/q/19998");  // 19999 was sent
  EXPECT_EQ(listing.files.back().line, longLine.substr(4095));
}

TEST(Queue, AFlowFileThatIsNoFileIsSaidNotRead) {
  Outb o;
  MakeHostile(Hostile::kFifo, o.tree.Path("outb/139c0011.flo"), "");
  const FidoAddress a = A("2:5020/17");
  const QueueListing listing = ListQueue(o.out, &a);
  EXPECT_TRUE(listing.files.empty());
  ASSERT_EQ(listing.problems.size(), 1u);
  EXPECT_NE(listing.problems[0].find("139c0011.flo"), std::string::npos);
  // Nor written when it became one after it was listed: a line taken out changes nothing.
  enum Became { kLink, kFifo, kGone };
  for (const auto& [became, says] : std::vector<std::pair<Became, std::string>>{
           {kLink, "139c0011.flo - символьная ссылка: не изменено"},  // to a file with the same line
           {kFifo, "139c0011.flo - не обычный файл: не изменено"},
           {kGone, "139c0011.flo уже нет: файл тем временем отправлен или убран"},  // binkd sent it
       }) {
    Outb p;
    p.tree.File("outb/139c0011.flo", p.F("a.txt") + "\n");
    const QueueListing listed = ListQueue(p.out, &a);
    ASSERT_EQ(listed.files.size(), 1u) << says;
    p.tree.File("elsewhere.flo", p.F("a.txt") + "\n");
    ASSERT_EQ(unlink(p.tree.Path("outb/139c0011.flo").c_str()), 0);
    if (became == kLink)
      ASSERT_EQ(symlink(p.tree.Path("elsewhere.flo").c_str(), p.tree.Path("outb/139c0011.flo").c_str()), 0);
    else if (became == kFifo)
      MakeHostile(Hostile::kFifo, p.tree.Path("outb/139c0011.flo"), "");
    std::string message, report;
    EXPECT_EQ(RemoveQueued(listed.files[0], p.out, message, report), AttachError::kWriteFailed) << says;
    EXPECT_NE(message.find(says), std::string::npos) << message;
    EXPECT_EQ(p.tree.Read("elsewhere.flo"), p.F("a.txt") + "\n") << says;
    EXPECT_FALSE(p.tree.Exists("outb/139c0011.bsy")) << says;
  }
}

}  // namespace
}  // namespace zelkor
