#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace zelkor {

// The time of day and the wait for the next second read the same clock: time() may lag
// clock_gettime by a tick and still give the second that has just passed.
int SystemClock::SecondsSinceMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t now = ts.tv_sec;
  tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

int SystemClock::MsToNextSecond() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return 1000 - static_cast<int>(ts.tv_nsec / 1000000);
}

void SystemClock::SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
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
