#include "outbound/flow_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelkor {
namespace {

// The line as binkd reads it: to its first NUL, trailing white space cut.
std::string_view AsRead(std::string_view raw) {
  size_t end = std::min(raw.find('\0'), raw.size());
  while (end > 0 && std::strchr(" \t\r\n\v\f", raw[end - 1]) != nullptr) --end;
  return raw.substr(0, end);
}

// Splits text into binkd's lines (at LF, or after kFlowLineBytes bytes), calling each with
// every whole one; at the end of input (last) the rest is a line too. The bytes used.
size_t Lines(std::string_view text, off_t base, bool last, int& number,
             const std::function<bool(const FlowLine&)>& each, bool& stop) {
  size_t at = 0;
  while (!stop && at < text.size()) {
    const size_t room = std::min(text.size() - at, kFlowLineBytes);
    const size_t lf = text.substr(at, room).find('\n');
    const size_t length = lf != std::string_view::npos ? lf + 1 : room;
    if (lf == std::string_view::npos && room < kFlowLineBytes && !last) break;  // wants more
    FlowLine line;
    line.text = AsRead(text.substr(at, length));
    line.offset = base + static_cast<off_t>(at);
    line.number = ++number;
    line.queued = !line.text.empty() && line.text[0] != '~';
    line.action = line.queued && (line.text[0] == '^' || line.text[0] == '#') ? line.text[0] : 0;
    line.path = line.action != 0 ? line.text.substr(1) : line.text;
    stop = !each(line);
    at += length;
  }
  return at;
}

}  // namespace

std::string FlowLineAsRead(std::string_view raw) { return std::string(AsRead(raw)); }

bool ForEachFlowLine(int fd, const std::function<bool(const FlowLine&)>& each) {
  std::string buf(65536, '\0');
  size_t held = 0;
  off_t at = 0;  // the file offset of buf[0]
  int number = 0;
  bool stop = false;
  while (!stop) {
    const ssize_t n = pread(fd, buf.data() + held, buf.size() - held, at + static_cast<off_t>(held));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    held += static_cast<size_t>(n);
    const size_t used = Lines(std::string_view(buf.data(), held), at, n == 0, number, each, stop);
    if (n == 0) return true;
    std::memmove(buf.data(), buf.data() + used, held - used);
    held -= used;
    at += static_cast<off_t>(used);
  }
  return true;
}

std::vector<std::string> QueuedPaths(std::string_view flowText) {
  std::vector<std::string> paths;
  int number = 0;
  bool stop = false;
  Lines(
      flowText, 0, true, number,
      [&](const FlowLine& l) {
        if (l.queued) paths.emplace_back(l.path);
        return true;
      },
      stop);
  return paths;
}

}  // namespace zelkor
