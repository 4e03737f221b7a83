#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/write_all.h"

namespace zelkor {

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, size_t maxLines) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string line;
  bool inLine = false;  // bytes seen since the last line end
  bool ok = true;
  auto endLine = [&] {
    lines.push_back(std::move(line));
    line.clear();
    inLine = false;
  };
  int c;
  while (lines.size() < maxLines && (c = std::fgetc(f)) != EOF) {
    if (c == 0x1A) break;
    if (c == '\r') {
      const int next = std::fgetc(f);
      if (next != '\n' && next != EOF) std::ungetc(next, f);
      endLine();
    } else if (c == '\n') {
      endLine();
    } else {
      line += static_cast<char>(c);
      inLine = true;
    }
  }
  if (std::ferror(f)) ok = false;
  if (inLine && lines.size() < maxLines) endLine();
  std::fclose(f);
  return ok;
}

bool WriteFileReplacing(const std::string& path, const std::string& data, std::string& error) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  fchmod(fd, 0644);
  const bool written = WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0;
  const int savedErrno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::strerror(written && closed ? errno : savedErrno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool CreateEmptyFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  return close(fd) == 0;
}

}  // namespace zelkor
