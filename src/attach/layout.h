// Which layout attach.exe queues in: with the mailer's identity (installed set-user-id to the
// outbound's owner, as the package does where binkd's user exists) or with the caller's own rights
// (a sysop's own binkd; sysops in the mailer's group).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "attach/privilege.h"
#include "outbound/outbound.h"

namespace zelkor {

// The owner of the running program when it is set-user-id, else -1.
uid_t SetuidOwner();

// The outbound of addressText (empty: every node's, the own zone's outbound) as the attach.ini in
// effect and binkd's configuration give it, and how this layout queues into it: with the mailer's
// identity (set-user-id, or installed so) the spool is the mailer's alone, zelkor/ beside the
// outbound unless attach.ini names one. A set-user-id run whose outbound is not the mailer's is
// kNoOutbound. Sentences that do not stop it go to warnings.
AttachError FindOutbound(const Privilege& privilege, const std::string& attachIni,
                         const std::string& addressText, Outbound& outbound, FidoAddress& address,
                         std::string& message, std::vector<std::string>& warnings);

}  // namespace zelkor
