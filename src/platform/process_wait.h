// Waiting for another process to end, as the restarted program waits for its predecessor.
// Thread rule: any thread; blocks the caller.
#pragma once

#include <chrono>
#include <cstdint>

namespace mireudam::platform {

// Waits until the process `pid` has ended (a zombie counts as ended) or `timeout` has passed,
// whichever comes first. Returns at once when the process does not exist or cannot be watched.
void wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds timeout);

}  // namespace mireudam::platform
