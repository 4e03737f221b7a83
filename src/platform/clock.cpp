#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace zelkor {

namespace {

constexpr long long kNanosecondsPerSecond = 1000000000;

class RealTimeSource : public TimeSource {
 public:
  long long NanosecondsSinceEpoch() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
  }
  void SleepMs(int ms) override {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

TimeSource& RealTime() {
  static RealTimeSource source;
  return source;
}

int SystemClock::SecondsSinceMidnight() {
  const time_t now = static_cast<time_t>(source_.NanosecondsSinceEpoch() / kNanosecondsPerSecond);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

int SystemClock::MsToNextSecond() {
  return 1000 - static_cast<int>(source_.NanosecondsSinceEpoch() % kNanosecondsPerSecond / 1000000);
}

LocalDate LocalDateOf(long long seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

std::string LocalTimeStamp() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace zelkor
