// Queueing and listing with attach.exe, against what a plain tool pays for the same work:
// - attach.exe per file, in place and as a copy into the spool, against `cp --reflink=auto` of
//   the same file (and Debian's `uucp -C` where it is installed), a process each;
// - `attach.exe --list` of a node with lines naming files (what Alt+O runs), and the listing in
//   this process as Zelkor's marks read it, against a bare stat of each line's path.
// Run as the outbound's owner (root, or any user: the tree is made in the temporary directory).
//
//   attach_bench [files [lines]] [--other ATTACH]    defaults: 200 files of 64 KiB, 10000 lines;
//       --other: a second attach.exe (another release's) timed the same way for --list.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "outbound/outbound.h"
#include "outbound/queue.h"

#ifndef ATTACH_BINARY
#error "ATTACH_BINARY must name attach.exe"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs argv with its output to /dev/null; its exit code.
int Run(const std::vector<std::string>& argv) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The best of five runs of what, in milliseconds.
template <typename F>
double Best(F what) {
  double best = 1e18;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    what();
    best = std::min(best, Ms(Clock::now() - start));
  }
  return best;
}

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 200, lines = 10000;
  std::string other;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--other" && i + 1 < argc)
      other = argv[++i];
    else
      numbers.push_back(std::atoi(argv[i]));
  }
  if (numbers.size() > 0) files = numbers[0];
  if (numbers.size() > 1) lines = numbers[1];
  char tmpl[] = "/var/tmp/attach-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path root = tmpl;
  for (const char* d : {"bin", "in", "outb", "spool", "cp"}) fs::create_directories(root / d);
  fs::copy_file(ATTACH_BINARY, root / "bin/attach.exe");
  std::ofstream(root / "bin/attach.ini")
      << "OUTBOUND " << (root / "outb").string() << "\nZONE 2\nBUSY_WAIT 0\n";
  const std::string data(64 << 10, 'z');
  for (int i = 0; i < files; ++i) std::ofstream(root / "in" / ("f" + std::to_string(i))) << data;
  const std::string attach = (root / "bin/attach.exe").string();

  std::printf("Queueing %d files of 64 KiB, a process each (best of 5, ms per file):\n", files);
  const auto perFile = [&](const std::function<void(int)>& one, const std::function<void()>& reset) {
    return Best([&] {
             reset();
             for (int i = 0; i < files; ++i) one(i);
           }) /
           files;
  };
  const auto clearOutb = [&] {
    fs::remove_all(root / "outb");
    fs::remove_all(root / "spool");
    fs::create_directories(root / "outb");
    fs::create_directories(root / "spool");
  };
  const double inPlace = perFile(
      [&](int i) {
        Run({attach, (root / "in" / ("f" + std::to_string(i))).string(),
             "2:5020/" + std::to_string(i % 50 + 1)});
      },
      clearOutb);
  std::ofstream(root / "bin/attach.ini")
      << "OUTBOUND " << (root / "outb").string() << "\nZONE 2\nBUSY_WAIT 0\nSPOOL "
      << (root / "spool").string() << "\n";
  const double copy = perFile(
      [&](int i) {
        Run({attach, (root / "in" / ("f" + std::to_string(i))).string(),
             "2:5020/" + std::to_string(i % 50 + 1)});
      },
      clearOutb);
  const double cp = perFile(
      [&](int i) {
        Run({"cp", "--reflink=auto", (root / "in" / ("f" + std::to_string(i))).string(),
             (root / "cp").string()});
      },
      [&] {
        fs::remove_all(root / "cp");
        fs::create_directories(root / "cp");
      });
  std::printf(
      "  attach.exe in place     %8.3f\n  attach.exe as a copy    %8.3f\n  cp --reflink=auto       %8.3f\n",
      inPlace, copy, cp);
  std::printf("  copy / cp               %8.2fx\n", copy / cp);
  if (Installed("uucp"))
    std::printf("  uucp -C                 %8.3f\n",
                perFile(
                    [&](int i) {
                      Run({"uucp", "-C", "-r", (root / "in" / ("f" + std::to_string(i))).string(),
                           "localhost!/tmp/"});
                    },
                    [] {}));
  else
    std::printf("  uucp -C                 (not installed)\n");

  // A node with lines naming files that are there.
  fs::create_directories(root / "many");
  std::string flow;
  for (int i = 0; i < lines; ++i) {
    const std::string path = (root / "many" / ("m" + std::to_string(i))).string();
    std::ofstream(path) << "x";
    flow += path + "\n";
  }
  std::ofstream(root / "outb/139c0011.flo") << flow;
  std::printf("\nA node of %d lines (best of 5, ms):\n", lines);
  std::vector<std::string> paths;
  for (int i = 0; i < lines; ++i) paths.push_back((root / "many" / ("m" + std::to_string(i))).string());
  const double bare = Best([&] {
    struct stat st;
    for (const std::string& p : paths) stat(p.c_str(), &st);
  });
  zelkor::Outbound outbound;
  outbound.dir = (root / "outb").string();
  outbound.defaultZone = 2;
  zelkor::FidoAddress node;
  node.zone = 2, node.net = 5020, node.node = 17;
  size_t listed = 0;
  const double inProcess = Best([&] { listed = zelkor::ListQueue(outbound, &node).files.size(); });
  const double list = Best([&] { Run({attach, "--list", "2:5020/17"}); });
  std::printf(
      "  bare stat of each path  %8.2f\n  ListQueue in process    %8.2f  (%zu lines, %.2fx)\n"
      "  attach.exe --list       %8.2f  (%.2fx)\n",
      bare, inProcess, listed, inProcess / bare, list, list / bare);
  if (!other.empty()) {
    fs::copy_file(other, root / "bin/other.exe");
    const double then = Best([&] { Run({(root / "bin/other.exe").string(), "--list", "2:5020/17"}); });
    std::printf("  %s --list %8.2f  (%.2fx; this one %.2fx of it)\n", other.c_str(), then, then / bare,
                list / then);
  }
  fs::remove_all(root);
  return 0;
}
