// Shell quoting on any text a C string can carry: the quoted word, read back the way sh reads a
// word, is the text itself, and nothing in it is left for the shell to act on. A quoted name
// never starts with '-'.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "send/shell_quote.h"

namespace {

// The word sh reads from word, or nothing when sh would read more than one literal word
// (an unquoted blank, operator, expansion or glob, or an unclosed quote).
std::optional<std::string> ReadAsShell(std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (c == '\'') {
      const size_t close = word.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.append(word.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '\\') {
      if (i + 1 >= word.size() || word[i + 1] == '\n') return std::nullopt;
      out += word[++i];
    } else if (std::string_view(" \t\n|&;<>()$`\"*?[").find(c) != std::string_view::npos ||
               (i == 0 && (c == '#' || c == '~'))) {
      return std::nullopt;  // a blank, operator, expansion, glob, comment or home directory
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // no C string holds it
  if (!text.empty()) FUZZ_CHECK(ReadAsShell(ShellQuote(text)) == text);
  const std::string name = text.substr(0, text.find('/'));
  if (name.empty()) return 0;
  const std::string quoted = ShellQuoteName(name);
  const std::optional<std::string> read = ReadAsShell(quoted);
  FUZZ_CHECK(read && read->front() != '-');
  FUZZ_CHECK(*read == name || *read == "./" + name);
  return 0;
}
