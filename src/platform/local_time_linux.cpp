#include <time.h>

#include "platform/local_time.h"

namespace mireudam::platform {

CalendarDate local_date(std::chrono::system_clock::time_point time) {
  const time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return CalendarDate{};
  return CalendarDate{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)};
}

}  // namespace mireudam::platform
