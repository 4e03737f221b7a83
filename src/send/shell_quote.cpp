#include "send/shell_quote.h"

#include <algorithm>

namespace zelkor {

std::string ShellQuote(std::string_view text) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._/:+@%,=-").find(c) != std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string ShellQuoteName(std::string_view name) {
  if (!name.empty() && name.front() == '-') return ShellQuote("./" + std::string(name));
  return ShellQuote(name);
}

}  // namespace zelkor
