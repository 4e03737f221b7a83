// The real clock: local time of day and sleeping.
#pragma once

#include <string>

#include "screen/seams.h"

namespace zelkor {

class SystemClock : public Clock {
 public:
  int SecondsSinceMidnight() override;
  int MsToNextSecond() override;
  void SleepMs(int ms) override;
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
