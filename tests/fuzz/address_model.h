// A plain model of the FidoNet address form for the fuzz targets: a regular expression for
// [zone:]net/node[.point][@domain] and each number's range.
#pragma once

#include <regex>
#include <string>

#include "fido/fido_address.h"

namespace zelkor::fuzz {

// A decimal number of any length (leading zeros too) within 0..max; -1 when beyond.
inline int BoundedNumber(const std::string& digits, int max) {
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (digits.size() - first > 5) return -1;
  const int value = std::stoi(digits.substr(first));
  return value <= max ? value : -1;
}

// The address the model reads from text, a missing zone taken from defaultZone, or false.
// (std::regex recurses once per character: keep text to a few hundred bytes.)
inline bool ModelAddress(const std::string& text, int defaultZone, FidoAddress& out) {
  static const std::regex form(R"(^(?:([0-9]+):)?([0-9]+)/([0-9]+)(?:\.([0-9]+))?(?:@([A-Za-z0-9._-]+))?$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  out.zone = m[1].matched ? BoundedNumber(m[1], 4095) : defaultZone;
  out.net = BoundedNumber(m[2], 65535);
  out.node = BoundedNumber(m[3], 65535);
  out.point = m[4].matched ? BoundedNumber(m[4], 65535) : 0;
  out.domain = m[5].matched ? m[5].str() : "";
  return out.zone >= 1 && out.zone <= 4095 && out.net >= 0 && out.node >= 0 && out.point >= 0;
}

}  // namespace zelkor::fuzz
