// A plain model of a text file's lines for the fuzz targets: lines end at CR LF, CR or LF, the
// file ends at Ctrl+Z, and a last line without an end is a line if it holds anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelkor::fuzz {

// The whole text of each line, however long.
inline std::vector<std::string> ModelLines(std::string_view data) {
  std::vector<std::string> lines;
  std::string line;
  bool any = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      any = false;
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    any = true;
  }
  if (any) lines.push_back(line);
  return lines;
}

}  // namespace zelkor::fuzz
