#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace mireudam::platform {

std::string OsError::describe() const {
  return text + " (os error " + std::to_string(code) + ")";
}

OsError os_error_from_errno(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return OsError{error_number, text};
}

OsError last_os_error() { return os_error_from_errno(errno); }

}  // namespace mireudam::platform
