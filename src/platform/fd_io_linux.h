// Descriptor helpers shared by the Linux file implementations. Internal to src/platform/.
#pragma once

#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform::detail {

// Writes every byte to an open descriptor, resuming after EINTR and short writes.
Result<void, OsError> write_all_to(int fd, std::string_view bytes);

}  // namespace mireudam::platform::detail
