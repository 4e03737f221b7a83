// The address parser on any text, against a plain model (address_model.h): what it accepts is
// what the model accepts, with the same numbers, and written out again it reads back as the
// same address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "address_model.h"
#include "fido/fido_address.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  if (size < 1 || size > 300) return 0;  // the model's regular expression recurses per character
  const int defaultZone = data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  FidoAddress a, model;
  const bool parsed = ParseFidoAddress(text, defaultZone, a);
  FUZZ_CHECK(parsed == fuzz::ModelAddress(text, defaultZone, model));
  if (!parsed) return 0;
  FUZZ_CHECK(a == model);
  std::string written = FidoAddressText(a);
  if (!a.domain.empty()) written += "@" + a.domain;
  FidoAddress again;
  FUZZ_CHECK(ParseFidoAddress(written, 0, again));
  FUZZ_CHECK(again == a);
  return 0;
}
