#include "attach/queue_commands.h"

#include <unistd.h>

#include <cstdio>

#include "fido/queue.h"

namespace zelkor {
namespace {

int Fail(AttachError code, const std::string& message) {
  std::fprintf(stderr, "attach.exe: %s\n", message.c_str());
  return static_cast<int>(code);
}

// PATH as a flow line names it: absolute, from the current directory when it is relative.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// Whose the line is, for the one who asks: "yours" (his spool copy, or a file he owns), "other"
// (another user's), "unknown" (nothing tells).
const char* Whose(const QueuedFile& f, uid_t caller) {
  if (f.owner.empty()) return "unknown";
  return f.owner == std::to_string(caller) ? "yours" : "other";
}

}  // namespace

int QueueCommand(const std::string& option, const std::vector<std::string>& operands,
                 const std::string& attachIni, const Privilege& privilege) {
  const bool list = option == "--list";
  if (list ? operands.size() > 1 : operands.size() != 2)
    return Fail(AttachError::kUsage, "usage: attach.exe --list [ADDRESS] | --remove ADDRESS LINE");
  const std::string addressText = operands.empty() ? std::string() : operands[0];
  Outbound outbound;
  FidoAddress address;
  std::string message;
  std::vector<std::string> warnings;
  const AttachError found = ResolveQueue(attachIni, addressText, outbound, address, message, warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "attach.exe: %s\n", w.c_str());
  if (found != AttachError::kNone) return Fail(found, message);
  const QueueListing queue = ListQueue(outbound, addressText.empty() ? nullptr : &address);
  for (const std::string& p : queue.problems) std::fprintf(stderr, "attach.exe: %s\n", p.c_str());
  if (list) {
    for (const QueuedFile& f : queue.files)
      std::printf("%s\t%s\t%s\t%s\t%s\n", FidoAddressText(f.address).c_str(), FlavourName(f.flavour),
                  f.exists ? std::to_string(f.size).c_str() : "gone", Whose(f, privilege.caller),
                  f.line.c_str());
    return 0;
  }
  const std::string& given = operands[1];
  const std::string path = Absolute(given);
  int removed = 0;
  for (const QueuedFile& f : queue.files) {
    if (f.line != given && f.path != path) continue;
    std::string report;
    const AttachError e = RemoveQueued(f, outbound, message, report, privilege.caller);
    if (!report.empty()) std::fputs(("attach.exe: " + report).c_str(), stderr);
    if (e != AttachError::kNone) return Fail(e, message);
    ++removed;
  }
  if (removed == 0)
    return Fail(AttachError::kBadPath, given + " is not queued for " + FidoAddressText(address));
  return 0;
}

}  // namespace zelkor
