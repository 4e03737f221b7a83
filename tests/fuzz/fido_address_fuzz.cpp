// The address parser on any text: what it accepts is in range, and written out again it reads
// back as the same address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fido/fido_address.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  if (size < 1) return 0;
  const int defaultZone = data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  FidoAddress a;
  if (!ParseFidoAddress(text, defaultZone, a)) return 0;
  FUZZ_CHECK(a.zone >= 0 && a.zone <= 4095);
  FUZZ_CHECK(a.net >= 0 && a.net <= 65535 && a.node >= 0 && a.node <= 65535);
  FUZZ_CHECK(a.point >= 0 && a.point <= 65535);
  std::string written = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) written += "." + std::to_string(a.point);
  if (!a.domain.empty()) written += "@" + a.domain;
  FidoAddress again;
  FUZZ_CHECK(ParseFidoAddress(written, 0, again));
  FUZZ_CHECK(again == a);
  return 0;
}
