#include "fido/fido_address.h"

#include <cctype>

namespace zelkor {
namespace {

// Reads a decimal number of at most max at text[at]; advances at.
bool Number(const std::string& text, size_t& at, int max, int& out) {
  const size_t start = at;
  long value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    value = value * 10 + (text[at] - '0');
    if (value > max) return false;
    ++at;
  }
  out = static_cast<int>(value);
  return at > start;
}

}  // namespace

bool ParseFidoAddress(const std::string& text, int defaultZone, FidoAddress& out) {
  FidoAddress a;
  std::string body = text;
  const size_t at = text.find('@');
  if (at != std::string::npos) {
    a.domain = text.substr(at + 1);
    body = text.substr(0, at);
    if (a.domain.empty()) return false;
    for (char c : a.domain)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  }
  size_t pos = 0;
  int first;
  if (!Number(body, pos, 65535, first)) return false;
  if (pos < body.size() && body[pos] == ':') {
    if (first < 1 || first > 4095) return false;
    a.zone = first;
    ++pos;
    if (!Number(body, pos, 65535, a.net)) return false;
  } else {
    a.zone = defaultZone;
    a.net = first;
  }
  if (pos >= body.size() || body[pos] != '/') return false;
  ++pos;
  if (!Number(body, pos, 65535, a.node)) return false;
  if (pos < body.size() && body[pos] == '.') {
    ++pos;
    if (!Number(body, pos, 65535, a.point)) return false;
  }
  if (pos != body.size() || a.zone < 1 || a.zone > 4095) return false;
  out = a;
  return true;
}

std::string FidoAddressText(const FidoAddress& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) text.append(".").append(std::to_string(a.point));  // no false -Wrestrict at -O3
  return text;
}

}  // namespace zelkor
