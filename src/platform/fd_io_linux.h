// Descriptor helpers shared by the Linux file implementations. Internal to src/platform/.
#pragma once

#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform::detail {

// Writes every byte to an open descriptor, resuming after EINTR and short writes.
Result<void, OsError> write_all_to(int fd, std::string_view bytes);

// Flushes the descriptor's data to the disk.
Result<void, OsError> sync_descriptor(int fd);

// Closes `fd` and sets it to -1 whatever close() says, so it is never closed twice.
Result<void, OsError> close_descriptor(int& fd);

}  // namespace mireudam::platform::detail
