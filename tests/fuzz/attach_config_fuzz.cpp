// attach.ini and binkd's configuration, includes followed, as attach.exe reads them to find an
// outbound. The input holds the address, attach.ini, binkd.cfg and two files it may include
// (inc1.cfg, inc2.cfg), parted by lines of "--". The names binkd.cfg, inc1.cfg and inc2.cfg in
// them stand for those files in the scratch directory. An address that resolves is the
// address the plain model (address_model.h) reads from the text, its zone, when the text gives
// none, the one the configuration supplies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "address_model.h"
#include "fido/binkd_config.h"
#include "fuzz_support.h"
#include "outbound/outbound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelkor;
  std::vector<std::string> parts = fuzz::Parts(std::string_view(reinterpret_cast<const char*>(data), size));
  parts.resize(5);
  for (std::string& part : parts)
    for (const char* name : {"binkd.cfg", "inc1.cfg", "inc2.cfg"})
      for (size_t at = 0; (at = part.find(name, at)) != std::string::npos;) {
        part.replace(at, std::strlen(name), fuzz::ScratchDir() + name);
        at += fuzz::ScratchDir().size() + std::strlen(name);
      }
  std::string address = parts[0].substr(0, std::min<size_t>(parts[0].find('\n'), 300));
  const std::string ini = fuzz::WriteScratch("attach.ini", parts[1]);
  const std::string binkd = fuzz::WriteScratch("binkd.cfg", parts[2]);
  fuzz::WriteScratch("inc1.cfg", parts[3]);
  fuzz::WriteScratch("inc2.cfg", parts[4]);

  const BinkdConfig config = ReadBinkdConfig(binkd);
  for (const BinkdDomain& d : config.domains) {
    FUZZ_CHECK(d.aliasFor.empty() ? d.zone > 0 : FindBinkdDomain(config, d.aliasFor) != nullptr);
    FUZZ_CHECK(FindBinkdDomain(config, d.name) != nullptr);
  }
  for (int zone : {0, 1, 2, 4095}) {
    const BinkdDomain* d = DomainOfZone(config, zone);
    FUZZ_CHECK((d == nullptr) == (DomainOfZone(config, 1) == nullptr));
    if (d != nullptr) FUZZ_CHECK(d->aliasFor.empty());
  }

  Outbound out;
  FidoAddress a;
  std::string message;
  std::vector<std::string> warnings;
  const AttachError e = ResolveAddress(ini, address, out, a, message, warnings, binkd);
  if (e == AttachError::kNone) {
    FUZZ_CHECK(a.zone >= 1 && a.zone <= 4095);
    FUZZ_CHECK(out.defaultZone >= 1 && out.defaultZone <= 4095);
    FidoAddress model;
    FUZZ_CHECK(fuzz::ModelAddress(address, a.zone, model) && model == a);
  } else {
    FUZZ_CHECK(!message.empty());
  }
  return 0;
}
