// Zelkor in a real tmux whose panes claim to be xterm (default-terminal xterm-256color, a common
// setting): what tmux shows must be the whole screen. Skips when tmux is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "virtual_x.h"

namespace zelkor::e2e {
namespace {

// What a shell command writes on its standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// A tmux server of its own on a socket in the sandbox, ended with the test.
struct OwnTmux {
  std::string command;
  ~OwnTmux() { Output(command + " kill-server 2>/dev/null"); }
};

TEST(InTmux, FrameLinesAreWholeWhereThePaneClaimsToBeXterm) {
  if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed (tools/deps --test installs it)";
  Sandbox box;
  box.Mkdir("disk");
  box.File("home/zelkor.ini", "OUTDIR " + box.Path("disk") + "/\n");
  box.File("tmux.conf", "set -g default-terminal xterm-256color\n");
  OwnTmux tmux{"env -u TMUX tmux -u -S " + box.Path("sock") + " -f " + box.Path("tmux.conf")};
  ASSERT_EQ(std::system((tmux.command +
                         " new-session -d -x 80 -y 25 'exec env LC_ALL=C.UTF-8 COLORTERM=truecolor " +
                         box.Zelkor() + "'")
                            .c_str()),
            0);
  std::vector<std::string> rows;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    rows = Lines(Output(tmux.command + " capture-pane -p"));
    if (rows.size() == 25 && rows[24].find("Мин. время") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[4], "╘" + Repeat("═", 78) + "╛") << "the title window's bottom line";
  EXPECT_EQ(rows[5].rfind("╒" + Repeat("═", 12) + "Список файлов" + Repeat("═", 13) + "╕", 0), 0u) << rows[5];
}

}  // namespace
}  // namespace zelkor::e2e
