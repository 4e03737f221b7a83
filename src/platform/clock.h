// The real clock: local time of day and sleeping.
#pragma once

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
LocalDate LocalDateOf(long long seconds);

}  // namespace zelkor
