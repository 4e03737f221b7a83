// Zelkor's start against another build of it (an older release, built the same way), the two run
// in turn so that the machine's state weighs on both alike: `--version`, and the first frame in an
// 80x25 pseudo-terminal on a directory of 1,000 entries with no NODELIST. For each: the wall time,
// the CPU time, the minor page faults and the peak memory (VmHWM), medians of the runs, and the
// ratio of the first program's figure to the second's.
//
//   startup_bench [--lang LANG] [--instructions] ZELKOR OTHER_ZELKOR [runs]   runs defaults to 40
//
// Each program is copied into a directory of its own with the same zelkor.ini (OUTDIR the
// fixture), and with the catalogues (locale/) that stand beside it, so that both are portable
// copies that read the same settings. --lang sets LANG (C.UTF-8 unless given; LOCPATH passes
// through, for a locale built with localedef). --instructions counts, in place of the times, the
// instructions each runs up to its first frame (valgrind's callgrind, up to the first wait for a
// key; the same on a busy machine as on an idle one), a few runs each.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "measured_process.h"

#ifndef VALGRIND_SIGNALS
#define VALGRIND_SIGNALS ""
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Run {
  double wallMs = 0, cpuMs = 0, faults = 0, peakKb = 0;
};

// The first field of /proc/PID/schedstat: time on a CPU, in nanoseconds.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

// `program --version`, to its end: the figures from wait4.
Run Version(const std::string& program) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(program.c_str(), program.c_str(), "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.wallMs = Ms(Clock::now() - t0);
  r.cpuMs =
      (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  r.faults = static_cast<double>(ru.ru_minflt);
  r.peakKb = static_cast<double>(ru.ru_maxrss);
  return r;
}

std::string gLang = "C.UTF-8";

// program started in a pseudo-terminal in dir, up to its first whole frame (the status line is
// its last part, in either language, and the output then stays quiet): the figures at that
// moment. With callgrind given, the program runs under it and writes its counts there.
Run FirstFrame(const std::string& program, const fs::path& dir, const fs::path& home,
               const std::string& callgrind = {}) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const auto t0 = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    SetTerminalEnvironment(home.string());
    setenv("LANG", gLang.c_str(), 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!callgrind.empty()) {
      // The counts are dumped as the program first waits for a key, the frame sent (the dump numbered 1). A
      // real-time signal valgrind keeps for itself would stop the start (the program catches
      // every signal that ends it): the shim lets that one handler be refused quietly.
      setenv("LD_PRELOAD", VALGRIND_SIGNALS, 1);
      const std::string out = "--callgrind-out-file=" + callgrind;
      execlp("valgrind", "valgrind", "-q", "--tool=callgrind", "--dump-before=poll", "--dump-instr=no",
             "--compress-strings=no", out.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  Run r;
  char buf[65536];
  auto last = t0;
  while (true) {
    pollfd fd{master, POLLIN, 0};
    // Quiet for 100 ms after the status line: the frame is whole.
    const bool whole = seen.find("\xD0\x9C\xD0\xB8\xD0\xBD. ") != std::string::npos ||  // "Мин. "
                       seen.find("Min. ") != std::string::npos;
    if (poll(&fd, 1, whole ? 100 : 30000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    last = Clock::now();
  }
  r.wallMs = Ms(last - t0);
  r.cpuMs = CpuMs(pid);
  r.faults = static_cast<double>(StatField(pid, 10));
  r.peakKb = static_cast<double>(StatusField(pid, "VmHWM"));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return r;
}

// The instructions of the part of a callgrind run up to its first dump; 0 when there is none.
double Instructions(const std::string& callgrind) {
  std::ifstream in(callgrind + ".1");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("summary: ", 0) == 0) return std::atof(line.c_str() + 9);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  std::vector<double> wall, cpu, faults, peak;
  void Add(const Run& r) {
    wall.push_back(r.wallMs);
    cpu.push_back(r.cpuMs);
    faults.push_back(r.faults);
    peak.push_back(r.peakKb);
  }
};

void Print(const char* what, const Series& a, const Series& b) {
  const auto line = [](const char* name, const char* unit, double x, double y) {
    std::printf("  %-12s %10.2f %10.2f %-4s  %.3fx\n", name, x, y, unit, y != 0 ? x / y : 0);
  };
  std::printf("%s (medians; first, second, ratio):\n", what);
  line("wall", "ms", Median(a.wall), Median(b.wall));
  line("CPU", "ms", Median(a.cpu), Median(b.cpu));
  line("page faults", "", Median(a.faults), Median(b.faults));
  line("peak memory", "kB", Median(a.peak), Median(b.peak));
}

}  // namespace

int main(int argc, char** argv) {
  bool instructions = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lang" && i + 1 < argc)
      gLang = argv[++i];
    else if (a == "--instructions")
      instructions = true;
    else
      args.push_back(a);
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: startup_bench [--lang LANG] [--instructions] ZELKOR OTHER_ZELKOR [runs]\n");
    return 2;
  }
  const int runs = args.size() > 2 ? std::atoi(args[2].c_str()) : instructions ? 3 : 40;
  const fs::path root = fs::temp_directory_path() / ("zelkor-startup-bench-" + std::to_string(getpid()));
  const fs::path work = root / "work", home = root / "home";
  fs::create_directories(work);
  fs::create_directories(home);
  char name[32];
  for (int i = 0; i < 100; ++i) fs::create_directories(work / ("dir" + std::to_string(i)));
  for (int i = 0; i < 900; ++i) {
    std::snprintf(name, sizeof name, "file%04d.dat", i);
    std::ofstream(work / name) << "x";
  }
  std::vector<std::string> programs;
  for (int i = 1; i <= 2; ++i) {
    const fs::path dir = root / ("program" + std::to_string(i));
    fs::create_directories(dir);
    const fs::path from = args[static_cast<size_t>(i - 1)];
    fs::copy_file(from, dir / "zelkor");
    fs::permissions(dir / "zelkor", fs::perms::owner_all);
    if (fs::is_directory(from.parent_path() / "locale"))
      fs::copy(from.parent_path() / "locale", dir / "locale", fs::copy_options::recursive);
    std::ofstream(dir / "zelkor.ini") << "OUTDIR " << work.string() << "/\n";
    programs.push_back((dir / "zelkor").string());
  }
  if (instructions) {
    std::vector<double> counts[2];
    for (int i = 0; i < runs; ++i)
      for (int k = 0; k < 2; ++k) {
        const std::string out = (root / ("callgrind." + std::to_string(k))).string();
        FirstFrame(programs[static_cast<size_t>(k)], work, home, out);
        counts[k].push_back(Instructions(out));
        for (const auto& part : fs::directory_iterator(root))
          if (part.path().filename().string().rfind("callgrind.", 0) == 0) fs::remove(part.path());
      }
    fs::remove_all(root);
    std::printf("first: %s\nsecond: %s\nLANG %s, %d runs each under callgrind\n", args[0].c_str(),
                args[1].c_str(), gLang.c_str(), runs);
    std::printf("first frame, 1,000 entries, no NODELIST: instructions (medians; first, second, ratio):\n");
    const double a = Median(counts[0]), b = Median(counts[1]);
    std::printf("  %-12s %10.0f %10.0f %-4s  %.3fx\n", "instructions", a, b, "", b != 0 ? a / b : 0);
    return 0;
  }
  Series version[2], frame[2];
  for (int i = 0; i < runs; ++i)
    for (int k = 0; k < 2; ++k) {  // in turn, the order changing each round
      const int p = (i % 2 == 0) ? k : 1 - k;
      version[p].Add(Version(programs[p]));
      frame[p].Add(FirstFrame(programs[p], work, home));
    }
  fs::remove_all(root);
  std::printf("first: %s\nsecond: %s\nLANG %s, %d runs each, in turn\n", args[0].c_str(), args[1].c_str(),
              gLang.c_str(), runs);
  Print("--version", version[0], version[1]);
  Print("first frame, 1,000 entries, no NODELIST", frame[0], frame[1]);
  return 0;
}
