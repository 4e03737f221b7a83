// Reading a directory of 100,000 entries: a bare read of its names (the floor) against
// ReadDirectory + SortListing. Prints both and their ratio.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "picker/listing.h"
#include "platform/directory.h"
#include "program/program.h"
#include "send/run_command.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Idle : zelkor::Display, zelkor::KeySource, zelkor::Clock {
  void Show(const zelkor::ScreenKit&) override {}
  void Fetch(zelkor::KeyQueue&, int) override {}
  int SecondsSinceMidnight() override { return 0; }
  int MsToNextSecond() override { return 1000; }
  void SleepMs(int) override {}
};

double Best(int runs, const auto& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zelkor-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (int i = 0; i < entries; ++i) {
    const std::string name = (dir / ("file" + std::to_string(i * 7919 % entries) + ".dat")).string();
    close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
    if (i % 100 == 0) fs::create_directory(dir / ("dir" + std::to_string(i)));
  }

  const double floor = Best(5, [&] {
    DIR* d = opendir(dir.c_str());
    size_t n = 0;
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    if (n == 0) std::puts("empty?");
  });

  Idle idle;
  zelkor::ScreenKit kit(idle, idle, idle);
  zelkor::DirectoryServices dirs({"/"});
  zelkor::DirectRunner runner;
  zelkor::Program program(kit, dirs, runner);
  dirs.ChangeDir(dir.string());
  program.listing.currentDir = dir.string() + "/";
  const double listing = Best(5, [&] {
    zelkor::ReadDirectory(program);
    zelkor::SortListing(program);
  });

  std::printf("directory of %d entries (%d of them directories)\n", entries + entries / 100, entries / 100);
  std::printf("bare read of the names:       %8.2f ms\n", floor);
  std::printf("ReadDirectory + SortListing:  %8.2f ms  (%d entries kept)\n", listing,
              program.listing.Count());
  std::printf("ratio:                        %8.2f x\n", listing / floor);
  fs::remove_all(dir);
  return 0;
}
