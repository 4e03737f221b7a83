#include "attach/binkd_node.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "fido/binkd_config.h"
#include "fido/fido_address.h"
#include "outbound/attach_ini.h"
#include "outbound/outbound.h"
#include "platform/errors.h"

namespace zelkor {
namespace {

// The longest line taken as an address: "4095:65535/65535.65535@" and a domain of a usual length.
constexpr size_t kLongestAddressLine = 128;

// The answer for one address text.
std::string Answer(const BinkdConfig& config, bool whole, int zone, const std::string& text) {
  FidoAddress a;
  if (!ParseFidoAddress(text, zone, a)) return "-\tbad";
  const BinkdReach reach = BinkdReachOf(config, a);
  // A line that could not be read may hold the node: only "none" is in doubt.
  const char* word = !whole && reach == BinkdReach::kNone ? "unknown" : BinkdReachWord(reach);
  return FidoAddressText(a) + (a.domain.empty() ? "" : "@" + a.domain) + "\t" + word;
}

}  // namespace

int BinkdNodeCommand(const std::vector<std::string>& operands, const std::string& attachIni,
                     const std::string& defaultBinkdConfig, const Privilege& privilege) {
  AttachIni settings;
  std::string message;
  if (!ReadAttachIni(attachIni, settings, message)) {
    std::fprintf(stderr, "attach.exe: %s\n", message.c_str());
    return static_cast<int>(AttachError::kNoOutbound);
  }
  const BinkdConfig config = ReadBinkdConfig(settings.binkd.empty() ? defaultBinkdConfig : settings.binkd);
  const bool whole = config.opened && config.unreadable.empty();
  const int zone = BinkdNodeZone(config);
  // What follows reads only what the caller sends: with the caller's ids, for good, so that it
  // holds no right of the mailer's while it does.
  if (privilege.active &&
      (setresgid(privilege.callerGroup, privilege.callerGroup, privilege.callerGroup) != 0 ||
       setresuid(privilege.caller, privilege.caller, privilege.caller) != 0)) {
    const std::error_code e = LastSystemError();
    std::fprintf(stderr, "attach.exe: %s\n",
                 TrLocal("не удалось вернуть себе ваши права: %s", {ErrorText(e)}).c_str());
    return static_cast<int>(AttachError::kWriteFailed);
  }
  if (!operands.empty()) {
    for (const std::string& text : operands) std::printf("%s\n", Answer(config, whole, zone, text).c_str());
    return 0;
  }
  int code = 0;
  char line[kLongestAddressLine + 2];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    size_t n = std::strlen(line);
    const bool ended = n > 0 && line[n - 1] == '\n';
    if (!ended && !std::feof(stdin)) {
      // Longer than an address: the rest of it is passed over, and it is answered as no address.
      for (int c; (c = std::getchar()) != EOF && c != '\n';) {
      }
      std::printf("-\tbad\n");
      std::fflush(stdout);
      code = static_cast<int>(AttachError::kUsage);
      continue;
    }
    if (ended) line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    std::printf("%s\n", Answer(config, whole, zone, std::string(line, n)).c_str());
    if (std::fflush(stdout) != 0) return 0;  // nobody reads any more
  }
  return code;
}

}  // namespace zelkor
