#include "attach/layout.h"

#include <sys/stat.h>

#include "base/catalogue.h"
#include "outbound/queue.h"

namespace zelkor {

uid_t SetuidOwner() { return SetuidOwnerOf("/proc/self/exe"); }

AttachError FindOutbound(const Privilege& privilege, const std::string& attachIni,
                         const std::string& addressText, Outbound& outbound, FidoAddress& address,
                         std::string& message, std::vector<std::string>& warnings) {
  const AttachError found = ResolveQueue(attachIni, addressText, outbound, address, message, warnings);
  if (found != AttachError::kNone) return found;
  struct stat top {};
  if (privilege.active && (stat(outbound.dir.c_str(), &top) != 0 || top.st_uid != privilege.mailer)) {
    message =
        TrLocal("attach.exe работает как uid %s, а outbound %s - не этого пользователя: ничего не поставлено",
                {std::to_string(privilege.mailer), outbound.dir});
    return AttachError::kNoOutbound;
  }
  ApplyLayout(outbound, privilege.active, SetuidOwner());
  return AttachError::kNone;
}

}  // namespace zelkor
