// FidoNet addresses: zone:net/node[.point][@domain].
#pragma once

#include <string>

namespace zelkor {

struct FidoAddress {
  int zone = 0;  // 1 to 4095 (three hex digits name another zone's outbound)
  int net = 0;   // 0 to 65535
  int node = 0;  // 0 to 65535
  int point = 0;
  std::string domain;  // empty when none was given
  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// Parses an address; without a zone, defaultZone stands in. False when it is malformed or a
// number is out of range.
bool ParseFidoAddress(const std::string& text, int defaultZone, FidoAddress& out);

// "zone:net/node", with ".point" when there is one; the domain is left out.
std::string FidoAddressText(const FidoAddress& a);

}  // namespace zelkor
