// What the real zelkor sends to a terminal, measured in a pseudo-terminal: bytes for the full
// first frame, for one idle second, and for one cursor move; and the CPU it uses while idle.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifndef ZELKOR_BINARY
#error "ZELKOR_BINARY must name the zelkor executable"
#endif

namespace {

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

long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return utime + stime;
}

}  // namespace

int main() {
  const std::string dir = "/tmp";
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(ZELKOR_BINARY, ZELKOR_BINARY, "2:5020/17", nullptr);
    _exit(127);
  }
  const size_t first = Drain(300ms, 5s);
  // One idle second: the clock's colon blinking.
  const size_t idleSecond = Collect(3000ms) / 3;
  // One cursor move: Down.
  Collect(0ms);
  if (write(master, "\x1b[B", 3) != 3) return 1;
  const size_t move = Drain(100ms, 2s);
  // Idle CPU over five seconds.
  const long before = CpuTicks(pid);
  Collect(5000ms);
  const long after = CpuTicks(pid);
  const double share =
      100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / 5.0;

  if (write(master, "\x1b", 1) != 1) return 1;
  int status = 0;
  Drain(200ms, 2s);
  waitpid(pid, &status, 0);

  std::printf("bytes sent for the full first frame:   %zu\n", first);
  std::printf("bytes sent per idle second:            %zu\n", idleSecond);
  std::printf("bytes sent for one cursor move (Down): %zu (the bar and the status line)\n", move);
  std::printf("idle CPU share over 5 s:               %.2f %% (%ld clock ticks)\n", share, after - before);
  return 0;
}
