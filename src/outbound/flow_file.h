// Reading a flow file as binkd reads it, in bounded memory whatever its size: binkd takes a line
// with fgets into a buffer of 4096 bytes (a longer line comes as several), cuts its trailing
// white space, passes over empty lines and lines marked sent ('~'), and reads '^' (delete once
// sent) and '#' (cut to length 0 once sent) before a path as the line's action.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// The most bytes binkd takes as one line, its line end included.
inline constexpr size_t kFlowLineBytes = 4095;

// One line of a flow file as binkd reads it.
struct FlowLine {
  std::string_view text;  // FlowLineAsRead of the raw line
  off_t offset = 0;       // where the raw line starts in the file: its first byte is the mark
  int number = 0;         // from 1, each piece of a long line counted
  bool queued = false;    // binkd would send it: not empty, not marked sent
  char action = 0;        // '^', '#' or 0
  std::string_view path;  // the text without its action
};

// A flow-file line as binkd reads it (one reader for every caller): up to its first NUL, its
// trailing white space (blanks, tabs, CR, LF, VT, FF) cut.
std::string FlowLineAsRead(std::string_view raw);

// Calls each with every line of the open flow file fd, read from its start with pread (the file
// offset is not moved); each returns false to stop. False with errno when a read failed.
bool ForEachFlowLine(int fd, const std::function<bool(const FlowLine&)>& each);

// The paths queued in a flow file's text: the lines binkd would send, without their actions.
std::vector<std::string> QueuedPaths(std::string_view flowText);

}  // namespace zelkor
