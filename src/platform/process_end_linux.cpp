/*
 * Flushes stderr by hand, since _exit leaves stdio buffers unwritten.
 */
#include <unistd.h>

#include <cstdio>

#include "platform/process_end.h"

namespace mireudam::platform {

void end_process_now(int exit_code) {
  std::fflush(stderr);
  ::_exit(exit_code);
}

}  // namespace mireudam::platform
