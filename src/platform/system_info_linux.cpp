/*
 * Answers each question with a single system call, uname or getpid, and keeps no state.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/system_info.h"

namespace mireudam::platform {

std::string machine_name() {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return names.machine;
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace mireudam::platform
