#include "platform/signals.h"

#include <signal.h>

namespace zelkor {
namespace {

constexpr int kEnding[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

sigset_t Ending() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEnding) sigaddset(&set, sig);
  return set;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = Ending();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  const sigset_t set = Ending();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool EndingSignalsHeld::Pending() const {
  sigset_t pending;
  sigpending(&pending);
  for (int sig : kEnding)
    if (sigismember(&pending, sig)) return true;
  return false;
}

}  // namespace zelkor
