#include <sys/utsname.h>

#include "platform/system_info.h"

namespace mireudam::platform {

std::string machine_name() {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return names.machine;
}

}  // namespace mireudam::platform
