// The nodelist at the address prompt: a synthetic full-size nodelist (about 20,000 lines, 1.5 MB,
// zones, regions, hosts, hubs and nodes with the usual fields and flags) is read and indexed, then
// looked up as the prompt does at each keystroke, and searched as the node list does.
//
// The first F5's reading against a bare read of the same bytes: each measured in a process of
// its own (this program started again), as the first F5 finds the program, so that neither
// reuses what the other's memory left: the plain list; the week's list made from the one two
// weeks older and two nodediffs; the list packed as ZIP and as 7-Zip, against `bsdtar -xOf` of
// the same archive (a process too, so both pay for loading libarchive). Medians of the runs, in
// turn. Then, in this process, the heap's peak while reading, and the lookups.
//
//   nodelist_bench [lines [runs]]     lines defaults to 20000, runs to 21
//   nodelist_bench --bare FILE...     (what the measuring starts: a bare read, the ms printed)
//   nodelist_bench --read NODELIST    (the same for Zelkor's reading of the NODELIST setting)
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "fido/fido_address.h"
#include "heap_count.h"
#include "nodelist/known_nodes.h"
#include "platform/process.h"
#include "send/node_row.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A nodelist of about lines lines: 4 zones, regions, nets of 5 to 120 nodes, hubs, the odd
// Pvt/Hold/Down, a third of the nodes with IBN/INA.
std::string Synthetic(int lines) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += ";A copyright and notices, as the real one has them at the top\r\n";
  unsigned seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  const char* places[] = {"Moscow", "Saint_Petersburg", "Helsinki", "Berlin", "Baltimore", "Sydney", "Kyiv"};
  const char* names[] = {"Ivan_Petrov", "Anna_Smirnova", "John_Doe", "Pekka_Virtanen", "Hans_Meier"};
  int count = 0, net = 100;
  for (int zone = 1; zone <= 4 && count < lines; ++zone) {
    text += "Zone," + std::to_string(zone) + ",Zone_" + std::to_string(zone) +
            "_Coordinator,Somewhere,Zone_Coordinator,-Unpublished-,300,CM,IBN\r\n";
    ++count;
    for (int region = 0; region < 12 && count < lines; ++region) {
      text += "Region," + std::to_string(zone * 10 + region) + ",Region_Coordinator,Somewhere,Someone," +
              "-Unpublished-,300,CM\r\n";
      ++count;
      for (int n = 0; n < 8 && count < lines; ++n, net += 7) {
        text += "Host," + std::to_string(net) + ",Net_" + std::to_string(net) + "_Host," + places[next(7)] +
                "," + names[next(5)] + ",-Unpublished-,300,CM,IBN,INA:net.example\r\n";
        ++count;
        const int nodes = 5 + next(116);
        for (int node = 1; node <= nodes && count < lines; ++node) {
          const int kind = next(40);
          const char* keyword = kind == 0   ? "Hub"
                                : kind == 1 ? "Pvt"
                                : kind == 2 ? "Hold"
                                : kind == 3 ? "Down"
                                            : "";
          std::string flags = next(3) == 0 ? ",CM,IBN:f" + std::to_string(node) + ".example,INA" : ",XA,V34";
          text += std::string(keyword) + "," + std::to_string(node) + ",Station_" + std::to_string(node) +
                  "_BBS," + places[next(7)] + "," + names[next(5)] + ",7-495-555-" +
                  std::to_string(1000 + node) + ",33600" + flags + "\r\n";
          ++count;
        }
      }
    }
  }
  // The first line carries the CRC-16 of the rest, as the distribution list does.
  return ";A FidoNet Nodelist for Friday, December 11, 2026 -- Day number 345 : " +
         std::to_string(zelkor::Crc16(text)) + "\r\n" + text + "\x1A";
}

struct Figures {
  double best = 1e9, median = 0;
};
template <typename F>
Figures Time(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(Ms(Clock::now() - t0));
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

// The list packed as one entry, as nodelists arrive by file echo (NODELIST.Z45, NODELIST.7z).
std::string Pack(int format, const std::string& text) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "NODELIST.345");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
  archive_write_header(a, e);
  archive_write_data(a, text.data(), text.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

struct ReadFigures {
  double peakMb = 0, keptMb = 0;
  Figures time;
  size_t nodes = 0;
};

// The heap's peak while reading and indexing path, over what was in use before, and the times.
ReadFigures MeasureRead(const std::string& path) {
  ReadFigures f;
  const size_t before = gInUse;
  gPeak = gInUse;
  zelkor::KnownNodes known = zelkor::LoadKnownNodes(path, "");
  f.peakMb = (gPeak - before) / 1048576.0;
  f.keptMb = (gInUse - before) / 1048576.0;
  if (!known.problem.empty()) std::printf("problem: %s\n", known.problem.c_str());
  f.nodes = known.lists.empty() ? 0 : known.lists[0].list.Size();
  f.time = Time(21, [&] { known = zelkor::LoadKnownNodes(path, ""); });
  return f;
}

// A list of the next week: about one line in fifty changed, as a weekly nodediff changes it.
std::string NextWeek(const std::string& list, int day, unsigned seed) {
  std::string body = list.substr(list.find("\r\n") + 2);
  body = body.substr(0, body.find('\x1A'));
  std::string out;
  for (size_t at = 0; at < body.size();) {
    const size_t end = body.find("\r\n", at);
    std::string line = body.substr(at, end - at);
    at = end + 2;
    seed = seed * 1103515245 + 12345;
    if (line[0] != ';' && (seed >> 16) % 50 == 0)
      line.replace(line.find(',', line.find(',') + 1) + 1, 0, "New_");
    out += line + "\r\n";
  }
  return ";A FidoNet Nodelist for day " + std::to_string(day) + " -- Day number " + std::to_string(day) +
         " : " + std::to_string(zelkor::Crc16(out)) + "\r\n" + out + "\x1A";
}

// The nodediff from one list to the next (the same lines, some changed): runs of lines copied, a
// changed line deleted and added.
std::string Nodediff(const std::string& from, const std::string& to) {
  const auto lines = [](const std::string& t) {
    std::vector<std::string> v;
    const std::string cut = t.substr(0, t.find('\x1A'));
    for (size_t at = 0; at < cut.size();) {
      const size_t end = cut.find("\r\n", at);
      v.push_back(cut.substr(at, end - at));
      at = end + 2;
    }
    return v;
  };
  const std::vector<std::string> a = lines(from), b = lines(to);
  std::string diff = a[0] + "\r\nD1\r\nA1\r\n" + b[0] + "\r\n";
  size_t copy = 0;
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i] == b[i]) {
      ++copy;
      continue;
    }
    if (copy > 0) diff += "C" + std::to_string(copy) + "\r\n";
    copy = 0;
    diff += "D1\r\nA1\r\n" + b[i] + "\r\n";
  }
  if (copy > 0) diff += "C" + std::to_string(copy) + "\r\n";
  return diff + "\x1A";
}

// What a bare read of the files costs: each opened, its size asked, read whole into memory.
double BareRead(const std::vector<std::string>& files) {
  const auto t0 = Clock::now();
  size_t total = 0;
  for (const std::string& f : files) {
    const int fd = open(f.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    std::string text;
    text.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    total += n > 0 ? static_cast<size_t>(n) : 0;
  }
  const double ms = Ms(Clock::now() - t0);
  return total > 0 ? ms : -1;
}

// Runs this program (or another) with args to its end: the wall time of the whole process, and
// the figure it printed on its standard output.
struct Child {
  double wallMs = 0, printed = 0;
};
Child RunChild(const std::vector<std::string>& args, bool quiet = false) {
  int out[2];
  if (pipe(out) != 0) return {};
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(quiet ? open("/dev/null", O_WRONLY) : out[1], 1);
    close(out[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Child c;
  c.wallMs = Ms(Clock::now() - t0);
  c.printed = std::atof(text.c_str());
  return c;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The measurements each run in a process of their own.
  if (argc > 1 && std::string(argv[1]) == "--bare") {
    std::printf("%.4f\n", BareRead(std::vector<std::string>(argv + 2, argv + argc)));
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == "--read") {
    const auto t0 = Clock::now();
    const zelkor::KnownNodes known = zelkor::LoadKnownNodes(argv[2], "");
    const double ms = Ms(Clock::now() - t0);
    std::printf("%.4f\n", known.lists.empty() || !known.problem.empty() ? -1.0 : ms);
    return 0;
  }
  const int lines = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  const std::string self = zelkor::ExecutablePath();
  const std::string dir =
      std::filesystem::temp_directory_path() / ("nodelist-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir + "/week");
  const std::string path = dir + "/NODELIST.345";
  const std::string zip = dir + "/NODELIST.Z45", sevenZip = dir + "/NODELIST.7z";
  const std::string week = dir + "/week";
  {
    const std::string text = Synthetic(lines);
    std::ofstream(path, std::ios::binary) << text;
    const std::string zipped = Pack(ARCHIVE_FORMAT_ZIP, text), packed7 = Pack(ARCHIVE_FORMAT_7ZIP, text);
    std::ofstream(zip, std::ios::binary) << zipped;
    std::ofstream(sevenZip, std::ios::binary) << packed7;
    const std::string next = NextWeek(text, 352, 1), last = NextWeek(next, 359, 2);
    std::ofstream(week + "/NODELIST.345", std::ios::binary) << text;
    std::ofstream(week + "/NODEDIFF.352", std::ios::binary) << Nodediff(text, next);
    std::ofstream(week + "/NODEDIFF.359", std::ios::binary) << Nodediff(next, last);
    std::printf("nodelist: %d lines, %zu bytes (ZIP %zu, 7z %zu); two nodediffs of %zu and %zu bytes\n",
                lines, text.size(), zipped.size(), packed7.size(),
                std::filesystem::file_size(week + "/NODEDIFF.352"),
                std::filesystem::file_size(week + "/NODEDIFF.359"));
  }
  struct Case {
    const char* name;
    std::string setting;
    std::vector<std::string> files;  // what a bare read reads
    bool packed;
  };
  const std::vector<Case> cases = {
      {"plain", path, {path}, false},
      {"diffed", week, {week + "/NODELIST.345", week + "/NODEDIFF.352", week + "/NODEDIFF.359"}, false},
      {"ZIP", zip, {zip}, true},
      {"7z", sevenZip, {sevenZip}, true},
  };
  std::printf("the first reading, each in a process of its own, medians of %d runs in turn:\n", runs);
  for (const Case& c : cases) {
    std::vector<double> bare, ours, oursWall, tar;
    for (int i = 0; i < runs; ++i) {
      std::vector<std::string> args = {self, "--bare"};
      args.insert(args.end(), c.files.begin(), c.files.end());
      bare.push_back(RunChild(args).printed);
      const Child read = RunChild({self, "--read", c.setting});
      ours.push_back(read.printed);
      oursWall.push_back(read.wallMs);
      if (c.packed) tar.push_back(RunChild({"bsdtar", "-xOf", c.setting}, true).wallMs);
    }
    const double b = Median(bare), o = Median(ours);
    std::printf("  %-7s read + check + index %7.2f ms, bare read %6.2f ms: %5.2fx", c.name, o, b, o / b);
    if (c.packed)
      std::printf("; the whole process %6.2f ms, bsdtar -xOf %6.2f ms: %5.2fx", Median(oursWall), Median(tar),
                  Median(oursWall) / Median(tar));
    std::printf("\n");
  }

  const ReadFigures plain = MeasureRead(path);
  std::printf("nodes indexed: %zu\n", plain.nodes);
  std::printf(
      "plain: memory peak %.2f MB while reading, %.2f MB kept; read + index best %.2f ms, median %.2f ms "
      "(limit 30 ms)\n",
      plain.peakMb, plain.keptMb, plain.time.best, plain.time.median);
  for (const auto& [name, file] : {std::pair{"ZIP", zip}, std::pair{"7z", sevenZip}}) {
    const ReadFigures packed = MeasureRead(file);
    std::printf(
        "%s: memory peak %.2f MB, %.2f MB kept; read + index best %.2f ms, median %.2f ms "
        "(%.2fx the plain list's time, %.2fx its peak; nodes %zu)\n",
        name, packed.peakMb, packed.keptMb, packed.time.best, packed.time.median,
        packed.time.median / plain.time.median, packed.peakMb / plain.peakMb, packed.nodes);
  }
  zelkor::KnownNodes known = zelkor::LoadKnownNodes(path, "");

  // Every keystroke of typing "2:5020/1234" and of a few other addresses: the row's text.
  const std::vector<std::string> typed = {"2",          "2:",      "2:1",       "2:15",
                                          "2:156",      "2:156/",  "2:156/1",   "2:156/12",
                                          "2:156/12.3", "1:100/7", "4:999/999", "garbage"};
  size_t shown = 0;
  const Figures key = Time(201, [&] {
    for (const std::string& t : typed) shown += zelkor::NodeRowFor(known, t, 2).cells.size();
  });
  std::printf("lookup per keystroke: best %.4f ms, median %.4f ms (limit 1 ms)\n", key.best / typed.size(),
              key.median / typed.size());

  size_t found = 0;
  const zelkor::Nodelist& list = known.lists[0].list;
  const Figures search = Time(21, [&] { found += list.Matching(U"moscow", 500).size(); });
  const Figures miss = Time(21, [&] { found += list.Matching(U"nobody", 500).size(); });
  std::printf("node list search: %.2f ms for a word (first 500), %.2f ms for a word nobody has\n",
              search.median, miss.median);
  if (!std::getenv("NODELIST_BENCH_KEEP")) std::filesystem::remove_all(dir);
  return shown > 0 && found > 0 ? 0 : 1;
}
