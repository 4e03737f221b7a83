#include "fido/flow_name.h"

namespace zelkor {
namespace {

// White space and control characters as binkd's C library sees them (the "C" locale).
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string LexicalAbsolutePath(const std::string& path, const std::string& cwd) {
  const std::string whole = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
  std::string out;
  size_t at = 0;
  while (at < whole.size()) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string word = whole.substr(at, end - at);
    at = end + 1;
    if (word.empty() || word == ".") continue;
    if (word == "..") {
      out.erase(out.empty() ? 0 : out.find_last_of('/'));
      continue;
    }
    out += "/" + word;
  }
  return out.empty() ? "/" : out;
}

std::string WhyBinkdCannotSend(const std::string& path) {
  if (path.find_first_of("\r\n") != std::string::npos)
    return "a path holding a line break cannot go into a flow file";
  if (path.size() > kLongestFlowPath)
    return "the path is longer than the " + std::to_string(kLongestFlowPath) +
           " bytes binkd reads of a flow-file line";
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty()) return "the path names no file";
  if (IsSpace(static_cast<unsigned char>(name.back())))
    return "the name ends in white space, which binkd cuts from the flow-file line "
           "(it would look for another file)";
  if (IsSpace(static_cast<unsigned char>(name.front())))
    return "the name starts with white space, which does not survive the receiving side";
  size_t sent = 0;
  for (unsigned char c : name) {
    if (c == '"') return "the name holds '\"', which the receiving binkd drops, so it refuses the file";
    if (c == '\\' || c == ':')
      return std::string("the name holds '") + static_cast<char>(c) +
             "', which the receiving binkd turns into '_'";
    if (IsControl(c)) return "the name holds a control character, which the receiving binkd turns into '_'";
    sent += IsSpace(c) ? 4 : 1;
  }
  if (sent > kLongestSentName)
    return "the name is longer than the " + std::to_string(kLongestSentName) +
           " bytes binkd sends (a blank counts 4), so it would arrive cut";
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && name.size() - dot == 4 && name[dot + 1] >= '0' && name[dot + 1] <= '6' &&
      name[dot + 2] == '#')
    return "binkd renames an extension of a digit 0-6 and '#' to a weekday's (." + name.substr(dot + 1) +
           " would arrive as another name)";
  return {};
}

}  // namespace zelkor
