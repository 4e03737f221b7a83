// How a file is queued, decided once and in one place: in place (the flow line names the file
// itself, which the mailer reads later) or as a whole copy in the spool (the line names the copy).
// A name the caller controls is never handed to a later reader unless the caller may do anything
// the mailer may: the mailer himself, root, or a layout in which the caller already writes the
// outbound with his own rights.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "outbound/access.h"
#include "outbound/outbound.h"

namespace zelkor {

// The directories a mailer run as a system service cannot see: Debian's binkd.service gives it
// ProtectHome (/home, /root, /run/user) and PrivateTmp (a /tmp and /var/tmp of its own).
inline constexpr std::string_view kHiddenFromService[] = {"/home", "/root", "/run/user", "/tmp", "/var/tmp"};

// The mailer as attach.exe models it: the outbound's owner with the outbound's group and the
// owner's other groups, and whether it runs as a confined service.
struct Mailer {
  Identity id;
  std::string name;       // "ftn with group ftn, owner and group of /var/spool/ftn/outb"
  bool confined = false;  // it cannot see kHiddenFromService
};

// The mailer of outbound for caller: a system service (confined) unless the caller owns the
// outbound himself, as a sysop whose own binkd runs with his rights does; a running attach.exe
// set-user-id to the outbound's owner (setuidOwner; -1: not set-user-id) says the outbound is a
// service's even when its user runs attach.exe.
Mailer MailerFor(const Outbound& outbound, uid_t caller, uid_t setuidOwner);

// What the caller asks.
struct QueueAsk {
  std::string line;              // the marked path made absolute (FlowLine), the name the mailer sends
  int fd = -1;                   // the file, opened with the caller's own rights
  uid_t caller = 0;              // the real user that ran attach.exe
  bool mailersIdentity = false;  // attach.exe runs set-user-id with the mailer's identity
  bool copyAsked = false;        // --copy
};

// How it is queued, and why.
struct QueuePlan {
  bool copy = false;
  std::string why;  // why a copy, or why in place: one clause ("the mailer reads it there")
  AttachError refusal = AttachError::kNone;  // it cannot be queued at all: copy needed, no spool
  std::string message;                       // the refusal's sentence
};

// The one judgement. A copy for every caller who is not the mailer or root when attach.exe has
// the mailer's identity; for everyone where attach.exe runs with the caller's rights and SPOOL is
// set (the layout's own choice); for everyone a copy where the path's meaning depends on the process that
// reads it (/proc, /dev), where a confined mailer cannot see it, where the mailer could not read it
// as the kernel judges it, or where the name no longer leads to the file opened; else in place.
// A copy with no spool set is refused, with the reason.
QueuePlan PlanQueue(const QueueAsk& ask, const Mailer& mailer, const Outbound& outbound);

// Whether path (absolute) lies in dir or below it, by its words.
bool PathUnder(std::string_view path, std::string_view dir);

}  // namespace zelkor
