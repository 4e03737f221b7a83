// What a program sends to a terminal for the same actions, measured in an 80x25 pseudo-terminal on
// a directory made for the run: the time to the first frame and the peak memory then, bytes for
// the first frame, one cursor move, entering a directory and 100 cursor moves (each waited for);
// bytes, wake-ups and CPU while idle.
//
//   terminal_bench               measures zelkor
//   terminal_bench mc -u ...     measures another program, started the same way in the same
//                                directory (TERM xterm-256color, COLORTERM truecolor, an empty HOME)
//   terminal_bench --start N [--watch M] [program ...]
//                                only starts it N times (in the directory of M files with --watch):
//                                the median time to the first frame whole and the peak memory then
//                                (the start-up budget)
//   terminal_bench --watch N [program ...]
//                                starts in a directory of N files instead and measures the idle
//                                cost there, then the time from a file made by another process to
//                                its name on the screen (and from its removal to the screen without
//                                it), twenty times
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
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

#ifndef ZELKOR_BINARY
#error "ZELKOR_BINARY must name the zelkor executable"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int master = -1;

// Reads what arrives until the line has been quiet for quiet.
size_t Drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  size_t total = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  while (std::chrono::steady_clock::now() < end) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

// Reads everything that arrives during span.
size_t Collect(std::chrono::milliseconds span) {
  size_t total = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  char buf[65536];
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    pollfd fd{master, POLLIN, 0};
    const int wait =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
    if (poll(&fd, 1, wait) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) total += static_cast<size_t>(n);
  }
  return total;
}

// Reads until text has arrived (in what came since the call), at most limit; the time it took
// since from, or -1 ms. bytes, when given, counts what was read.
std::chrono::microseconds Until(const std::string& text, std::chrono::milliseconds limit,
                                std::chrono::steady_clock::time_point from, size_t* bytes = nullptr) {
  std::string seen;
  const auto end = from + limit;
  char buf[65536];
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    pollfd fd{master, POLLIN, 0};
    const int wait =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
    if (poll(&fd, 1, wait) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (bytes != nullptr) *bytes += static_cast<size_t>(n);
    if (seen.find(text) != std::string::npos)
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from);
  }
  return std::chrono::microseconds(-1);
}

// Types keys and reads the answer: the first byte may take up to a second, the rest ends when
// the line has been quiet for 150 ms.
size_t Act(const std::string& keys) {
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return 0;
  pollfd fd{master, POLLIN, 0};
  if (poll(&fd, 1, 1000) <= 0) return 0;
  return Drain(150ms, 5s);
}

long CpuTicks(pid_t pid) { return StatField(pid, 14) + StatField(pid, 15); }

void Touch(const fs::path& path) { close(open(path.c_str(), O_CREAT | O_WRONLY, 0644)); }

// The directory every program is measured in: three directories and 120 files; the first
// directory holds 150 files, so 100 moves in it scroll the listing.
fs::path MakeFixture() {
  const fs::path root = fs::temp_directory_path() / ("zelkor-terminal-bench-" + std::to_string(getpid()));
  const fs::path work = root / "work";
  for (const char* d : {"alpha", "beta", "gamma"}) fs::create_directories(work / d);
  fs::create_directories(root / "home");
  char name[32];
  for (int i = 0; i < 120; ++i) {
    std::snprintf(name, sizeof name, "report%03d.txt", i);
    Touch(work / name);
  }
  for (int i = 0; i < 150; ++i) {
    std::snprintf(name, sizeof name, "file%03d.dat", i);
    Touch(work / "alpha" / name);
  }
  return root;
}

// A directory of n empty files, file000000 and on, made in a scattered order, beside the fixture.
fs::path MakeLargeFixture(int n) {
  const fs::path root = fs::temp_directory_path() / ("zelkor-terminal-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "work");
  fs::create_directories(root / "home");
  char name[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "file%06d", (i * 7919) % n);
    Touch(root / "work" / name);
  }
  return root;
}

struct Idle {
  size_t bytes;
  long wakes, ticks;
};

Idle MeasureIdle(pid_t pid, std::chrono::milliseconds span) {
  Drain(300ms, 2s);
  const long wakesBefore = StatusField(pid, "voluntary_ctxt_switches");
  const long ticksBefore = CpuTicks(pid);
  const size_t bytes = Collect(span);
  return {bytes, StatusField(pid, "voluntary_ctxt_switches") - wakesBefore, CpuTicks(pid) - ticksBefore};
}

void PrintIdle(const Idle& idle, double seconds) {
  std::printf("idle over %.0f s: %zu bytes, %ld wake-ups, %.2f %% CPU (%ld clock ticks)\n", seconds,
              idle.bytes, idle.wakes,
              100.0 * static_cast<double>(idle.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds,
              idle.ticks);
}

// Files made and removed in the listed directory by this process while the program waits: the
// time from each to the screen showing it.
void MeasureArrivals(const fs::path& dir) {
  std::vector<long> shown, gone;
  for (int i = 0; i < 20; ++i) {
    // Before every fileNNNNNN, so it is the first entry on the screen; each removal puts the
    // first of those back there, so every arrival's name is drawn whole.
    char name[32];
    std::snprintf(name, sizeof name, "0arrival%02d", i);
    auto from = std::chrono::steady_clock::now();
    Touch(dir / name);
    shown.push_back(static_cast<long>(Until(name, 5s, from).count()));
    Drain(100ms, 2s);
    // What the removal redraws are the names after it, moved up, which share most of their
    // cells with what stood there: the first bytes the program sends tell (its clock sends only
    // once a second).
    from = std::chrono::steady_clock::now();
    fs::remove(dir / name);
    gone.push_back(static_cast<long>(Until("", 5s, from).count()));
    Drain(100ms, 2s);
  }
  auto report = [](const char* what, std::vector<long> us) {
    std::sort(us.begin(), us.end());
    std::printf("%s: median %.2f ms, slowest %.2f ms (of %zu; -1 never)\n", what,
                static_cast<double>(us[us.size() / 2]) / 1000.0, static_cast<double>(us.back()) / 1000.0,
                us.size());
  };
  report("a file made, to its name on the screen    ", shown);
  report("a file removed, to the screen without it  ", gone);
}

// Starts command in root/work on a new pseudo-terminal (master), as every measurement does.
pid_t Start(std::vector<std::string> command, const fs::path& root) {
  if (master >= 0) close(master);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    SetTerminalEnvironment((root / "home").string());
    if (chdir((root / "work").c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (std::string& a : command) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  Drain(200ms, 2s);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> command{ZELKOR_BINARY, "2:5020/17"};
  int watched = 0;
  int starts = 0;
  for (;;) {
    if (argc > 2 && std::string(argv[1]) == "--watch") {
      watched = std::atoi(argv[2]);
    } else if (argc > 2 && std::string(argv[1]) == "--start") {
      starts = std::max(std::atoi(argv[2]), 1);
    } else {
      break;
    }
    argc -= 2, argv += 2;
  }
  if (argc > 1) command.assign(argv + 1, argv + argc);
  // The program starts in the fixture's directory: a path given relative to here must still name it.
  if (command[0].find('/') != std::string::npos) command[0] = fs::absolute(command[0]).string();
  const fs::path root = watched > 0 ? MakeLargeFixture(watched) : MakeFixture();

  auto started = std::chrono::steady_clock::now();
  pid_t pid = Start(command, root);
  if (starts > 0) {
    // Each start's first frame and peak memory, the program ended after each.
    std::vector<long> us, kb;
    for (int i = 0;; ++i) {
      us.push_back(static_cast<long>(Until("Мин. время", 10s, started).count()));
      kb.push_back(StatusField(pid, "VmHWM"));
      Stop(pid);
      if (i + 1 == starts) break;
      started = std::chrono::steady_clock::now();
      pid = Start(command, root);
    }
    std::sort(us.begin(), us.end());
    std::sort(kb.begin(), kb.end());
    std::printf(
        "%s, %d starts: the first frame whole after %.2f ms (median; fastest %.2f), peak memory "
        "%ld kB (median; least %ld)\n",
        command[0].c_str(), starts, static_cast<double>(us[us.size() / 2]) / 1000.0,
        static_cast<double>(us.front()) / 1000.0, kb[kb.size() / 2], kb.front());
    fs::remove_all(root);
    return 0;
  }
  if (watched > 0) {
    std::printf("%s in an 80x25 pseudo-terminal, in a directory of %d files:\n", command[0].c_str(), watched);
    const auto shownIn = Until("Мин. время", 30s, started);
    std::printf("the first frame after %.1f ms\n", static_cast<double>(shownIn.count()) / 1000.0);
    PrintIdle(MeasureIdle(pid, 10000ms), 10.0);
    MeasureArrivals(root / "work");
    Stop(pid);
    fs::remove_all(root);
    return 0;
  }
  // The first frame is whole once its last row, the status line, is there.
  size_t first = 0;
  const auto framed = Until("Мин. время", 10s, started, &first);
  const long peakKb = StatusField(pid, "VmHWM");
  first += Drain(500ms, 10s);
  const size_t move = Act("\x1bOB");  // Down as a terminal in keypad-transmit mode sends it
  const size_t enter = Act("\r");     // into it
  size_t hundred = 0;
  for (int i = 0; i < 100; ++i) hundred += Act("\x1bOB");

  // Idle: ten seconds of nothing typed.
  const Idle idle = MeasureIdle(pid, 10000ms);

  Stop(pid);
  fs::remove_all(root);

  std::printf("%s in an 80x25 pseudo-terminal:\n", command[0].c_str());
  std::printf("the first frame whole after:             %6.1f ms, peak memory then %ld kB\n",
              static_cast<double>(framed.count()) / 1000.0, peakKb);
  std::printf("bytes for the first frame:               %6zu\n", first);
  std::printf("bytes for one cursor move (Down):        %6zu\n", move);
  std::printf("bytes for entering a directory (Enter):  %6zu\n", enter);
  std::printf("bytes for 100 cursor moves, one by one:  %6zu\n", hundred);
  PrintIdle(idle, 10.0);
  return 0;
}
