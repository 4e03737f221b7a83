// What the fuzz targets share: a scratch directory of the process's own, files written into it,
// and an input cut into parts.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::fuzz {

// A directory made once per process, removed at exit. (Not made the current directory: libFuzzer
// reads its corpus by the paths it was given, relative ones too.)
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelkor-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    static const std::string removed = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    return tmpl + "/";
  }();
  return dir;
}

// Writes data to name in the scratch directory; returns the file's path.
inline std::string WriteScratch(const std::string& name, std::string_view data) {
  const std::string path = ScratchDir() + name;
  // A new file each time: a file cut to nothing and written again is flushed to disk on close
  // (ext4's auto_da_alloc), which would make each run wait for the disk.
  unlink(path.c_str());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return path;
}

// The input cut at every line that holds only "--" (with its line end): the parts of a
// several-file input, so a seed stays readable.
inline std::vector<std::string> Parts(std::string_view data) {
  std::vector<std::string> parts(1);
  size_t at = 0;
  while (at <= data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view line = data.substr(at, end - at);
    if (line == "--")
      parts.emplace_back();
    else
      parts.back().append(data.substr(at, std::min(end + 1, data.size()) - at));
    at = end + 1;
  }
  return parts;
}

// Stops the run with a message: the property a target checks does not hold.
[[noreturn]] inline void Fail(const char* what) {
  fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}
#define FUZZ_CHECK(condition)                           \
  do {                                                  \
    if (!(condition)) ::zelkor::fuzz::Fail(#condition); \
  } while (0)

}  // namespace zelkor::fuzz
