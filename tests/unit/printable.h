// Terminal input written out for a failing table case: ESC as \e, other control and 8-bit bytes
// as \xNN.
#pragma once

#include <iomanip>
#include <sstream>
#include <string>

namespace zelkor {

inline std::string Printable(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c == 0x1b)
      out << "\\e";
    else if (c < 0x20 || c >= 0x7f)
      out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(c);
    else
      out << c;
  }
  return out.str();
}

}  // namespace zelkor
