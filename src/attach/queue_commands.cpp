#include "attach/queue_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "attach/flow_line.h"
#include "attach/layout.h"
#include "base/catalogue.h"
#include "base/escaped.h"
#include "outbound/queue.h"

namespace zelkor {
namespace {

int Fail(AttachError code, const std::string& message) {
  std::fprintf(stderr, "attach.exe: %s\n", message.c_str());
  return static_cast<int>(code);
}

// Whose the line is, for the one who asks (the words of --list, QueueWords).
std::string Whose(const QueuedFile& f, uid_t caller) {
  if (f.owner.empty()) return TrLocal(kWhoseUnknown);
  return TrLocal(f.owner == std::to_string(caller) ? kWhoseYours : kWhoseOther);
}

// Whether given (as --list prints a line, its path, or the path of a file the caller queued as a
// copy: the copy of its name) names f. path: given made absolute.
bool Names(const QueuedFile& f, const std::string& given, const std::string& path, const Outbound& outbound,
           uid_t caller) {
  if (f.line == given || f.line == UnescapeControls(given) || f.path == path) return true;
  if (given.empty() || given[0] == '^' || !SpoolCopyOwner(outbound.spool, path).empty()) return false;
  const std::string name = "/" + path.substr(path.find_last_of('/') + 1);
  return f.action == '^' && f.owner == std::to_string(caller) && f.path.size() > name.size() &&
         f.path.compare(f.path.size() - name.size(), name.size(), name) == 0;
}

// --list's lines: each node's own lines, then how many of others' it has; written at once.
void PrintQueue(const QueueListing& queue, uid_t caller) {
  const auto key = [](const FidoAddress& a) { return std::make_tuple(a.zone, a.net, a.node, a.point); };
  std::string out;
  size_t other = 0;
  const auto others = [&](const FidoAddress* upTo) {
    for (; other < queue.others.size() && (upTo == nullptr || key(queue.others[other].address) < key(*upTo));
         ++other)
      out.append(FidoAddressText(queue.others[other].address))
          .append("\t-\t-\t" + TrLocal(kOthersLines) + "\t")
          .append(std::to_string(queue.others[other].count))
          .append("\n");
  };
  for (const QueuedFile& f : queue.files) {
    others(&f.address);
    out.append(FidoAddressText(f.address)).append("\t").append(FlavourName(f.flavour)).append("\t");
    out.append(f.exists ? std::to_string(f.size) : f.hidden ? "?" : TrLocal(kGone)).append("\t");
    out.append(Whose(f, caller)).append("\t").append(EscapeControls(f.line)).append("\n");
  }
  others(nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int QueueCommand(const std::string& option, const std::vector<std::string>& operands,
                 const std::string& attachIni, Privilege& privilege) {
  const bool list = option == "--list";
  if (list ? operands.size() > 1 : operands.size() != 2)
    return Fail(AttachError::kUsage, TrLocal("запуск: attach.exe --list [АДРЕС] | --remove АДРЕС СТРОКА"));
  const std::string addressText = operands.empty() ? std::string() : operands[0];
  // The path given, made absolute as a queued file's line is, with the caller's own rights.
  const std::string given = list ? std::string() : operands[1];
  const std::string path = list ? std::string() : AsCaller(privilege, [&] { return FlowLineOf(given); });
  if (const std::string why = DropCallerIds(privilege); !why.empty())
    return Fail(AttachError::kWriteFailed, why);
  Outbound outbound;
  FidoAddress address;
  std::string message;
  std::vector<std::string> warnings;
  const AttachError found =
      FindOutbound(privilege, attachIni, addressText, outbound, address, message, warnings);
  for (const std::string& w : warnings) Fail(AttachError::kNone, w);
  if (found != AttachError::kNone) return Fail(found, message);
  const QueueViewer viewer = ViewerOf(outbound, privilege.caller);
  const QueueListing queue = ListQueue(outbound, addressText.empty() ? nullptr : &address, viewer);
  for (const std::string& p : queue.problems) Fail(AttachError::kNone, EscapeControls(p));
  if (list) {
    PrintQueue(queue, privilege.caller);
    return 0;
  }
  int removed = 0;
  for (const QueuedFile& f : queue.files) {
    if (!Names(f, given, path, outbound, privilege.caller)) continue;
    std::string report;
    const AttachError e = RemoveQueued(f, outbound, message, report, privilege.caller);
    if (!report.empty()) std::fputs(("attach.exe: " + report).c_str(), stderr);
    if (e != AttachError::kNone) return Fail(e, message);
    ++removed;
  }
  if (removed == 0)
    return Fail(
        AttachError::kBadPath,
        queue.OthersCount() > 0
            ? TrLocal("%s не поставлен вами для %s (остальные строки узла - других пользователей, им их и "
                      "убирать)",
                      {EscapeControls(given), FidoAddressText(address)})
            : TrLocal("%s не стоит в очереди для %s", {EscapeControls(given), FidoAddressText(address)}));
  return 0;
}

}  // namespace zelkor
