// The local calendar: the date of a moment in the user's time zone (TZ, else the system's).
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

}  // namespace mireudam::platform
