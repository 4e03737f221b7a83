// The real clock: local time of day and sleeping.
#pragma once

#include <string>

#include "screen/seams.h"

namespace zelkor {

// What SystemClock reads and waits on: the system's real-time clock (RealTime()) or another.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual long long NanosecondsSinceEpoch() = 0;
  virtual void SleepMs(int ms) = 0;
};
TimeSource& RealTime();

// The time of day and the wait for the next second read the same source: time() may lag
// clock_gettime by a tick and still give the second that has just passed.
class SystemClock : public Clock {
 public:
  explicit SystemClock(TimeSource& source = RealTime()) : source_(source) {}
  int SecondsSinceMidnight() override;
  int MsToNextSecond() override;
  void SleepMs(int ms) override { source_.SleepMs(ms); }

 private:
  TimeSource& source_;
};

// The local date of a time stamp.
struct LocalDate {
  int day, month, year;
};
// The local calendar date of a time in seconds since the epoch.
LocalDate LocalDateOf(long long seconds);

// The local date and time now, "YYYY-MM-DD HH:MM:SS", for logs.
std::string LocalTimeStamp();

}  // namespace zelkor
