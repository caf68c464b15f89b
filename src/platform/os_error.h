// OsError: what the operating system said when a call failed: its error number and its text.
// Callers put describe() into their own Korean sentences. Plain value type.
#pragma once

#include <string>

namespace mireudam::platform {

struct OsError {
  int code = 0;      // the system's error number (errno on Linux)
  std::string text;  // the system's text for it, e.g. "Permission denied"

  // "Permission denied (os error 13)": the form every sentence that names an OS failure uses.
  std::string describe() const;
};

// The OsError for an errno value.
OsError os_error_from_errno(int error_number);

// The OsError for the current errno.
OsError last_os_error();

}  // namespace mireudam::platform
