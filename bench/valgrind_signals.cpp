// Preloaded into a program that startup_bench runs under valgrind: valgrind keeps a real-time
// signal for itself and refuses a handler for it, and Zelkor, which catches every signal that
// would end it, stops at that. Here such a refusal reads as done (the old handler the default),
// so that the start can be counted; nothing else changes.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>

extern "C" int sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
  using Sigaction = int (*)(int, const struct sigaction*, struct sigaction*);
  static const auto real = reinterpret_cast<Sigaction>(dlsym(RTLD_NEXT, "sigaction"));
  const int r = real(sig, action, old);
  if (r != 0 && errno == EINVAL && sig >= SIGRTMIN && sig <= SIGRTMAX) {
    if (old != nullptr) {
      *old = {};
      old->sa_handler = SIG_DFL;
    }
    return 0;
  }
  return r;
}
