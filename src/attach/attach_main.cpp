// attach.exe: adds a file to a node's flow file in a Binkley-style outbound (binkd's), the
// companion that Zelkor's send runs once per marked file.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attach/fido_address.h"
#include "attach/outbound.h"
#include "platform/directory.h"
#include "platform/process.h"

namespace {

const char kHelp[] =
    "Usage: attach.exe [-i] [-h] [--] PATH ADDRESS [FROM TO]\n"
    "Adds PATH to the flow file of ADDRESS (zone:net/node[.point][@domain]) in the outbound,\n"
    "so that the mailer (binkd) sends it. FROM and TO are accepted and not used.\n"
    "  -i  immediate (.ilo)    -h  hold (.hlo)    neither: normal (.flo)\n"
    "  -i and -h together: hold; holding back wins.\n"
    "The outbound: OUTBOUND and ZONE in attach.ini beside this program, else the first domain\n"
    "line of binkd's configuration: the file BINKD in attach.ini names, else /etc/binkd/binkd.cfg.\n"
    "A busy node (its .bsy flag stands) is waited for BUSY_WAIT seconds (attach.ini; 10).\n"
    "Exit codes: 0 attached, 1 usage, 2 bad address, 3 PATH not a regular file (or holds a line\n"
    "break), 4 no outbound known, 5 node busy, 6 flow file not written.\n";

int Fail(zelkor::AttachError code, const std::string& message) {
  std::fprintf(stderr, "attach.exe: %s\n", message.c_str());
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  using zelkor::AttachError;
  bool immediate = false, hold = false;
  std::vector<std::string> words;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    if (options && a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (options && a == "-i" && words.empty())
      immediate = true;
    else if (options && a == "-h" && words.empty())
      hold = true;
    else
      words.push_back(a);
  }
  if (words.size() != 2 && words.size() != 4)
    return Fail(AttachError::kUsage, "usage: attach.exe [-i] [-h] PATH ADDRESS [FROM TO]");
  const std::string& path = words[0];
  const std::string& addressText = words[1];

  if (path.find_first_of("\r\n") != std::string::npos)
    return Fail(AttachError::kBadPath, "a path holding a line break cannot go into a flow file");
  uint64_t size = 0;
  if (!zelkor::RegularFileSize(path, size))
    return Fail(AttachError::kBadPath, path + " is not an existing regular file");
  char absolute[PATH_MAX];
  if (realpath(path.c_str(), absolute) == nullptr)
    return Fail(AttachError::kBadPath, "cannot resolve " + path);

  const std::string self = zelkor::ExecutablePath();
  const std::string homeDir = self.substr(0, self.find_last_of('/') + 1);
  zelkor::FidoAddress probe;
  if (!zelkor::ParseFidoAddress(addressText, 1, probe))
    return Fail(AttachError::kBadAddress, "not an address: \"" + addressText + "\"");
  zelkor::Outbound outbound;
  std::string message;
  if (!zelkor::FindOutbound(homeDir, probe.domain, outbound, message))
    return Fail(AttachError::kNoOutbound, message);
  zelkor::FidoAddress address;
  zelkor::ParseFidoAddress(addressText, outbound.defaultZone, address);

  const zelkor::Flavour flavour = hold        ? zelkor::Flavour::kHold
                                  : immediate ? zelkor::Flavour::kImmediate
                                              : zelkor::Flavour::kNormal;
  const zelkor::FlowPaths paths = zelkor::FlowFileOf(outbound, address, flavour);
  const AttachError e = zelkor::AppendToFlow(paths, absolute, outbound.busyWait, message);
  if (e != AttachError::kNone) return Fail(e, message);
  return 0;
}
