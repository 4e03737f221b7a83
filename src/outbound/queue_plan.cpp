#include "outbound/queue_plan.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "base/catalogue.h"

namespace zelkor {
namespace {

// Names that lead each process that opens them to something of its own: binkd would read its own.
constexpr std::string_view kPerProcess[] = {"/proc", "/dev"};

// Why the mailer must not be handed line (absolute) in place, or empty.
std::string WhyNotInPlace(const std::string& line, int fd, const Mailer& mailer) {
  char resolved[PATH_MAX];
  const bool real = realpath(line.c_str(), resolved) != nullptr;
  for (const std::string& path : {line, real ? std::string(resolved) : line}) {
    for (std::string_view dir : kPerProcess)
      if (PathUnder(path, dir))
        return TrLocal("его имя значит своё для каждого процесса, который его читает");
    if (mailer.confined)
      for (std::string_view dir : kHiddenFromService)
        if (PathUnder(path, dir)) return TrLocal("служба мейлера не видит %s", {dir});
  }
  if (std::string why = WhyCannotRead(line, mailer.id); !why.empty()) return TrLocal("мейлер %s", {why});
  struct stat named {
  }, opened{};
  if (stat(line.c_str(), &named) != 0 || fstat(fd, &opened) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino)
    return TrLocal("его имя теперь ведёт к другому файлу");
  return {};
}

}  // namespace

bool PathUnder(std::string_view path, std::string_view dir) {
  return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

Mailer MailerFor(const Outbound& outbound, uid_t caller, uid_t setuidOwner) {
  Mailer m;
  m.id = MailerOf(outbound.dir, m.name);
  m.confined = m.id.uid != caller || m.id.uid == setuidOwner;
  return m;
}

QueuePlan PlanQueue(const QueueAsk& ask, const Mailer& mailer, const Outbound& outbound) {
  QueuePlan plan;
  if (ask.copyAsked) {
    plan.why = TrLocal("--copy просит копию");
  } else if (ask.mailersIdentity && ask.caller != mailer.id.uid && ask.caller != 0) {
    plan.why = TrLocal("у attach.exe права мейлера, и он ставит каждый ваш файл копией");
  } else if (!ask.mailersIdentity && !outbound.spool.empty()) {
    plan.why = TrLocal("SPOOL в attach.ini ставит каждый файл копией");
  } else {
    plan.why = WhyNotInPlace(ask.line, ask.fd, mailer);
  }
  plan.copy = !plan.why.empty();
  if (!plan.copy) {
    plan.why = TrLocal("мейлер читает его на месте");
  } else if (outbound.spool.empty()) {
    plan.refusal = AttachError::kBadPath;
    plan.message =
        TrLocal("%s: его нужно ставить копией (%s), а SPOOL для неё в attach.ini не задан; мейлер - %s",
                {ask.line, plan.why, mailer.name});
  }
  return plan;
}

}  // namespace zelkor
