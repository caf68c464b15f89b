#include <time.h>

#include "platform/local_time.h"

namespace mireudam::platform {

CalendarDate local_date(std::chrono::system_clock::time_point time) {
  return local_date_time(time).date;
}

LocalDateTime local_date_time(std::chrono::system_clock::time_point time) {
  // Floor to whole seconds, so a moment just before a minute never reads as the next one.
  const time_t seconds = static_cast<time_t>(
      std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count());
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return LocalDateTime{};
  return LocalDateTime{CalendarDate{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                    static_cast<unsigned>(local.tm_mday)},
                       static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min)};
}

}  // namespace mireudam::platform
