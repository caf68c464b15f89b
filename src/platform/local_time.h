// The local calendar: the date (and the time of day) of a moment in the user's time zone (TZ,
// else the system's).
// Thread rule: any thread.
#pragma once

#include <chrono>

namespace mireudam::platform {

struct CalendarDate {
  int year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
};

CalendarDate local_date(std::chrono::system_clock::time_point time);

struct LocalDateTime {
  CalendarDate date;
  unsigned hour = 0;    // 0 to 23
  unsigned minute = 0;  // 0 to 59
};

LocalDateTime local_date_time(std::chrono::system_clock::time_point time);

}  // namespace mireudam::platform
